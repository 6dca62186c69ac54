#include "decoders/kiss.h"

#include <cstring>

namespace qz7rv {

void KissDeframer::Reset() {
  length_ = 0;
  inFrame_ = false;
  escape_ = false;
  overlong_ = false;
}

namespace {

const std::uint8_t* FindByte(const std::uint8_t* p, const std::uint8_t* end, std::uint8_t byte) {
  const void* const found = std::memchr(p, byte, static_cast<std::size_t>(end - p));
  return found != nullptr ? static_cast<const std::uint8_t*>(found) : end;
}

// The first FEND or FESC in [p, end), or end, found with the C library's
// wide scan rather than byte by byte. `nextFend` keeps where the next FEND
// lies (nullptr before the first look) for the calls that follow within the
// same bytes, so that every byte is scanned at most twice however many
// escapes a frame holds.
const std::uint8_t* FindFendOrFesc(const std::uint8_t* p, const std::uint8_t* end, const std::uint8_t*& nextFend) {
  if (nextFend == nullptr || nextFend < p) nextFend = FindByte(p, end, kFend);
  return FindByte(p, nextFend, kFesc);
}

}  // namespace

std::size_t KissDeframer::Feed(std::span<const std::uint8_t> bytes, const FrameHandler& onFrame) {
  const std::uint8_t* p = bytes.data();
  const std::uint8_t* const end = p + bytes.size();
  const std::uint8_t* nextFend = nullptr;

  while (p < end) {
    if (!inFrame_) {
      // Outside a frame everything up to the next FEND is passed over.
      p = FindByte(p, end, kFend);
      if (p == end) break;
      ++p;
      inFrame_ = true;
      length_ = 0;
      escape_ = false;
      overlong_ = false;
      continue;
    }

    if (!escape_) {
      // Copy the run of plain bytes up to the next FEND or FESC in one go.
      const std::uint8_t* run = p;
      p = FindFendOrFesc(p, end, nextFend);
      const std::size_t n = static_cast<std::size_t>(p - run);
      const std::size_t room = kMaxFrameBytes - length_;
      if (n > room) {
        std::memcpy(buffer_.data() + length_, run, room);
        length_ = kMaxFrameBytes;
        overlong_ = true;
      } else if (n > 0) {
        std::memcpy(buffer_.data() + length_, run, n);
        length_ += n;
      }
      if (p == end) break;
    }

    const std::uint8_t b = *p++;
    if (b == kFend) {
      // The escape state never outlives its frame.
      const std::size_t length = length_;
      const bool overlong = overlong_;
      length_ = 0;
      escape_ = false;
      overlong_ = false;
      if (length > 0 || overlong) {
        if (!onFrame(std::span<const std::uint8_t>(buffer_.data(), length), overlong)) {
          return static_cast<std::size_t>(p - bytes.data());
        }
      }
      continue;
    }

    std::uint8_t value = b;
    if (escape_) {
      escape_ = false;
      if (b == kTfend) {
        value = kFend;
      } else if (b == kTfesc) {
        value = kFesc;
      }
      // Any other byte after a FESC is kept as it is; the FESC is dropped.
    } else if (b == kFesc) {
      escape_ = true;
      continue;
    }

    if (length_ < kMaxFrameBytes) {
      buffer_[length_++] = value;
    } else {
      overlong_ = true;
    }
  }
  return bytes.size();
}

void AppendKissFrame(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> frame) {
  out.push_back(kFend);
  for (const std::uint8_t b : frame) {
    if (b == kFend) {
      out.push_back(kFesc);
      out.push_back(kTfend);
    } else if (b == kFesc) {
      out.push_back(kFesc);
      out.push_back(kTfesc);
    } else {
      out.push_back(b);
    }
  }
  out.push_back(kFend);
}

}  // namespace qz7rv
