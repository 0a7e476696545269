/*
 * Keeps one program-wide responder pointer, null until set and never deleted here.
 */
#include "widgets/dialogresponder.h"

namespace {
DialogResponder* gResponder = nullptr;
}

DialogResponder* DialogResponder::instance() { return gResponder; }
void DialogResponder::setInstance(DialogResponder* responder) { gResponder = responder; }
