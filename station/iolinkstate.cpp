/*
 * Keeps the output word wanted by the window's thread and the inputs reported by the board under
 * one lock, and decides when the clamp block overrides that word. A report that brings a watched
 * edge sets a bit in heldEdges_; look() takes it, debounceStarts() and inputLasted() carry it
 * through a debounce, and want() ends the hold once no edge or debounce is left. Each hand-over
 * sets the next hold flag under the same lock that clears the last, so wordToSend() finds no gap
 * in between.
 */
#include "station/iolinkstate.h"

#include "platform/stationclock.h"

#include <QMutexLocker>

namespace {
bool bitOf(quint32 word, int bit) { return (word >> bit) & 1u; }

// The input bits of `watch` whose edge is in the change from `before` to `now`.
quint8 clampEdges(const IoClampWatch& watch, quint32 before, quint32 now, bool fromIdle)
{
    quint8 edges = 0;
    for (int k = 0; k < 8; ++k) {
        if (!(watch.inputs & (1u << k))) continue;
        const bool inv = watch.inverted & (1u << k);
        // A bit that differs from `inv` is active: level 0 counts as active for an active-low
        // input. From idle the old level is ignored, so an input already active gives an edge.
        const bool was = !fromIdle && bitOf(before, watch.source[k]) != inv;
        const bool is = bitOf(now, watch.source[k]) != inv;
        if (!was && is) edges |= quint8(1u << k);
    }
    return edges;
}
} // namespace

IoLinkState& ioLinkState()
{
    static IoLinkState* state = new IoLinkState;
    return *state;
}

void IoLinkState::startWith(quint32 word)
{
    QMutexLocker lock(&mutex_);
    wanted_ = word;
}

IoLinkState::Start IoLinkState::windowStarts()
{
    Start s;
    {
        QMutexLocker lock(&mutex_);
        s.epoch = epoch_;
        s.reports = reports_;
        // Only debounces are dropped; edges still held stay for the new window to take.
        debouncing_ = 0;
    }
    windowReady_ = true;
    return s;
}

void IoLinkState::want(quint32 word)
{
    QMutexLocker lock(&mutex_);
    wanted_ = word;
    if (!heldEdges_ && !debouncing_) holdUntilApplied_ = false;
}

IoLinkState::Look IoLinkState::look(int input)
{
    Look l;
    QMutexLocker lock(&mutex_);
    l.inputs = inputs_;
    l.changeMs = inputChangeMs_;
    l.epoch = epoch_;
    l.reports = reports_;
    // The shared values are filled in before this check, so a look with an input out of range
    // still gets the word and the counters.
    if (input < 0 || input > 7) return l;
    l.kept = heldEdges_ & (1u << input);
    l.debounced = (watch_.inputs & (1u << input)) && watch_.debounceMs > 0;
    if (l.kept) {
        heldEdges_ = quint8(heldEdges_ & ~(1u << input));
        holdUntilApplied_ = true;
    }
    return l;
}

void IoLinkState::debounceStarts(int input)
{
    if (input < 0 || input > 7) return;
    QMutexLocker lock(&mutex_);
    debouncing_ |= quint8(1u << input);
    holdUntilApplied_ = true;
}

// An active-low input became active when its bit last went off, hence the swapped tables.
qint64 IoLinkState::activeSinceLocked(int source, bool inverted) const
{
    return inverted ? bitOff_[source] : bitOn_[source];
}

// Returns 1 when the input lasted, 0 when not, -1 while still undecided. With ms = 50 and the
// input on at 1000: off at 1030 gives 0, off at 1060 gives 1; still on at 1020 gives -1 with 30 in
// leftMs.
int IoLinkState::inputLasted(int input, int source, bool inverted, int ms, qint64* leftMs)
{
    if (input < 0 || input > 7 || source < 0 || source > 7) return 0;
    QMutexLocker lock(&mutex_);
    const qint64 since = activeSinceLocked(source, inverted);
    const bool active = bitOf(inputs_, source) != inverted;
    int lasted;
    if (since <= 0) {
        lasted = active;  // never reported coming on: as it stands
    } else if (!active) {
        // It went: the reports say when, so a look that came late still sees it lasted.
        lasted = (inverted ? bitOn_[source] : bitOff_[source]) - since >= ms;
    } else {
        const qint64 into = stationClock::nowMs() - since;
        if (into < ms) {
            if (leftMs) *leftMs = ms - into;
            // Leaves before the debounce bit is cleared, so the hold goes on until a later call
            // decides.
            return -1;
        }
        lasted = 1;
    }
    if (debouncing_ & (1u << input)) {
        debouncing_ = quint8(debouncing_ & ~(1u << input));
        holdUntilApplied_ = true;
    }
    return lasted;
}

void IoLinkState::watchClamp(const IoClampWatch& watch)
{
    QMutexLocker lock(&mutex_);
    watch_ = watch;
}

IoClampWatch IoLinkState::clampWatch() const
{
    QMutexLocker lock(&mutex_);
    return watch_;
}

quint32 IoLinkState::wanted() const
{
    QMutexLocker lock(&mutex_);
    return wanted_;
}

quint32 IoLinkState::heldWordLocked(quint32 wanted) const
{
    if (!heldEdges_ && !holdUntilApplied_) return wanted;
    // Only the masked bits are replaced: wanted 0101 with mask 0110 and block bits 0010 goes out
    // as 0011.
    return (wanted & ~watch_.blockMask) | watch_.blockBits;
}

quint32 IoLinkState::wordToSend() const
{
    QMutexLocker lock(&mutex_);
    return heldWordLocked(wanted_);
}

void IoLinkState::releaseGlitchesLocked(quint32 inputs, qint64 ms)
{
    // A held or debouncing edge whose input went again before the interval was no opening (the
    // window's thread finds the same at its latch): the clamp goes back to its word now.
    if (watch_.debounceMs <= 0) return;
    const quint8 open = heldEdges_ | debouncing_;
    for (int k = 0; k < 8; ++k) {
        if (!(open & (1u << k))) continue;
        const bool inv = watch_.inverted & (1u << k);
        if (bitOf(inputs, watch_.source[k]) != inv) continue;  // still active
        // Relies on boardReported() having stamped the bit times first; bitOn_ or bitOff_ still
        // holds the start of the activity that just ended.
        if (ms - activeSinceLocked(watch_.source[k], inv) >= watch_.debounceMs) continue;  // it lasted
        heldEdges_ = quint8(heldEdges_ & ~(1u << k));
        debouncing_ = quint8(debouncing_ & ~(1u << k));
    }
}

bool IoLinkState::boardReported(quint32 inputs, qint64 ms, bool fromIdle, bool afresh, quint32* sending)
{
    QMutexLocker lock(&mutex_);
    ++reports_;
    const bool changed = inputs != inputs_ || afresh;
    // The first report after an outage returns true even with the same word, but the change time
    // moves only when the word differs.
    if (inputs != inputs_) inputChangeMs_ = ms;
    for (int b = 0; b < 8; ++b) {
        const bool on = bitOf(inputs, b);
        // From idle every bit is stamped, changed or not, so each gets a starting time.
        if (!fromIdle && on == bitOf(inputs_, b)) continue;
        (on ? bitOn_ : bitOff_)[b] = ms;
    }
    // After an outage every input starts from its idle level, as for the window's thread.
    const quint8 edges = clampEdges(watch_, inputs_, inputs, afresh);
    if (edges) {
        heldEdges_ |= edges;
        // Out in this turn: the window's thread may not get to the edge for seconds.
        if (sending) *sending = heldWordLocked(*sending);
    }
    releaseGlitchesLocked(inputs, ms);
    // Stored last, because the bit times and the edges above are found by comparing with the
    // previous word.
    inputs_ = inputs;
    if (afresh) ++epoch_;
    return changed;
}

bool IoLinkState::permitsClamp(quint32 word) const
{
    QMutexLocker lock(&mutex_);
    // With mask 0110 and block bits 0010, the word 0100 permits the clamp and 0011 does not.
    return watch_.blockMask != 0 && (word & watch_.blockMask) != watch_.blockBits;
}

void IoLinkState::resetForTest()
{
    QMutexLocker lock(&mutex_);
    wanted_ = 0;
    inputs_ = 0;
    watch_ = IoClampWatch{};
    heldEdges_ = 0;
    holdUntilApplied_ = false;
    debouncing_ = 0;
    windowReady_ = true;
}

void IoLinkState::setInputsForTest(quint32 inputs)
{
    QMutexLocker lock(&mutex_);
    // The bit times stay as they were; an input never timed is then judged by inputLasted() on its
    // level alone.
    inputs_ = inputs;
}

quint32 IoLinkState::inputs() const
{
    QMutexLocker lock(&mutex_);
    return inputs_;
}

void IoLinkState::outageForTest()
{
    QMutexLocker lock(&mutex_);
    ++epoch_;
}

quint8 IoLinkState::heldEdges() const
{
    QMutexLocker lock(&mutex_);
    return heldEdges_;
}
