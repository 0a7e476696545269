#pragma once
// The station's last word to the moulding machine. However the station goes (an orderly end, the
// quit command, SIGTERM from a reboot, a crash), the IO board keeps the last output word it was
// sent; a station that went with the clamp free would leave the machine free to close on whatever
// is in the mould until the next station drives the board again. So once the board's port and the
// machine's polarity are known, the word that blocks the clamp is kept here ready to go, and every
// way out sends it.
//
// Signal handlers use sendNow() only: one write(2) of bytes prepared beforehand, no lock, no
// allocation. The descriptor written is one of our own that always refers to the board's
// terminal, never a number the station has since reused for a database.
#include <QtGlobal>

#include <functional>

namespace lastword {

// The word that blocks the clamp in the machine's polarity, and its command frame as the board
// takes it. Until armed, nothing is ever sent.
void arm(quint32 word, const quint8 frame[6]);
bool armed();
quint32 word();
// Nothing is sent any more: the polarity it was made for is no longer known to be the machine's.
void disarm();

// The board's port was opened as `fd` (reopened after an outage too); -1 forgets it.
void setDevice(int fd);

// Once ending, the link sends nothing but the last word: a word it had already taken from the
// cycle must not follow it onto the wire.
bool ending();

// Async-signal-safe: marks the station as ending and writes the frame once. False when nothing
// could be sent (not armed, no port, the write failed).
bool sendNow();

// The orderly end, on the window's thread: ending, the link's thread stopped (`stopLink`, set by
// whoever runs it), then the frame. Idempotent.
void end();
void setLinkStopper(std::function<void()> stopLink);

// SIGTERM, SIGINT, SIGHUP and SIGQUIT send the word at once (before anything else can go wrong)
// and then run `quit` on the thread that called this, through its event loop; a second such signal
// while that is under way ends the process at once. Also sends the word from exit().
void installEndHandlers(std::function<void()> quit);

// Tests: everything back to the start (not armed, no device, not ending).
void resetForTest();

}  // namespace lastword
