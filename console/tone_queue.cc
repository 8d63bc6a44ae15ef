#include "console/tone_queue.h"

namespace foliator {

void ToneQueue::append(ToneNote note) {
    ring_[(head_ + count_) % capacity] = note;
    ++count_;
}

std::uint16_t ToneQueue::step() {
    // A step that arrives after a stop (the clock has not noticed it yet)
    // must not bring anything back to life.
    if (!playing_) return no_tone;
    advance();
    if (!must_wait()) ++releases_;
    return divisor_;
}

void ToneQueue::advance() {
    if (periods_left_ > 0 && --periods_left_ > 0) return;
    if (count_ == 0) {
        stop();
        return;
    }
    const ToneNote note = ring_[head_];
    head_ = (head_ + 1) % capacity;
    --count_;
    periods_left_ = note.length;
    divisor_ = note.divisor;
}

void ToneQueue::stop() {
    head_ = 0;
    count_ = 0;
    periods_left_ = 0;
    divisor_ = no_tone;
    playing_ = false;
}

} // namespace foliator
