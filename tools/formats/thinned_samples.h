// At most a fixed number of samples out of a stream of any length, spread evenly over it: when
// the store is full every second sample is dropped, and from then on only every second one is
// taken. The last sample is always kept, so a path's end shows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace tools {

template <typename T>
class ThinnedSamples {
public:
    // `capacity` of at least 2.
    explicit ThinnedSamples(size_t capacity) : capacity_(capacity < 2 ? 2 : capacity) {
        kept_.reserve(capacity_);
    }

    void Add(const T& sample) {
        const uint64_t index = seen_++;
        last_ = sample;
        if (index % stride_ != 0) {
            return;
        }
        if (kept_.size() == capacity_) {
            // Keep samples 0, 2, 4...: those at multiples of the doubled stride.
            size_t write = 0;
            for (size_t read = 0; read < kept_.size(); read += 2) {
                kept_[write++] = kept_[read];
            }
            kept_.resize(write);
            stride_ *= 2;
            if (index % stride_ != 0) {
                return;
            }
        }
        kept_.push_back(sample);
    }

    // The kept samples in stream order, ending with the last one seen.
    std::vector<T> Samples() const {
        std::vector<T> samples = kept_;
        if (seen_ != 0 && (seen_ - 1) % stride_ != 0) {
            samples.push_back(*last_);
        }
        return samples;
    }
    uint64_t seen() const { return seen_; }
    uint64_t stride() const { return stride_; }

private:
    size_t capacity_;
    std::vector<T> kept_;
    std::optional<T> last_;
    uint64_t seen_ = 0;
    uint64_t stride_ = 1;
};

}  // namespace tools
