// Answers in pages of their own: mapped, remapped as they grow, unmapped when done with.
#ifndef _GNU_SOURCE
#define _GNU_SOURCE  // mremap
#endif
#include "halvane/wms/wms_mapped_bytes.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <utility>

namespace hv2wms {

namespace {

size_t page_size() {
  static const size_t page = [] {
    const long p = sysconf(_SC_PAGESIZE);
    return p > 0 ? static_cast<size_t>(p) : size_t{4096};
  }();
  return page;
}

// n rounded up to whole pages; 0 when that does not fit a size_t.
size_t whole_pages(size_t n) {
  const size_t page = page_size();
  if (n > SIZE_MAX - (page - 1)) return 0;
  return (n + page - 1) / page * page;
}

}  // namespace

MappedBytes::MappedBytes(MappedBytes &&other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

MappedBytes &MappedBytes::operator=(MappedBytes &&other) noexcept {
  if (this != &other) {
    Clear();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

bool MappedBytes::Reserve(size_t n) {
  if (n <= capacity_) return true;
  const size_t room = whole_pages(n);
  if (room == 0) return false;
  void *grown = MAP_FAILED;
  if (data_ == nullptr) {
    grown = mmap(nullptr, room, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  } else {
#ifdef MREMAP_MAYMOVE
    grown = mremap(data_, capacity_, room, MREMAP_MAYMOVE);
#else
    grown = mmap(nullptr, room, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (grown != MAP_FAILED) {
      std::memcpy(grown, data_, size_);
      munmap(data_, capacity_);
    }
#endif
  }
  if (grown == MAP_FAILED) return false;
  data_ = static_cast<unsigned char *>(grown);
  capacity_ = room;
  return true;
}

bool MappedBytes::Append(const void *bytes, size_t n) {
  if (n == 0) return true;
  if (n > SIZE_MAX - size_) return false;
  if (size_ + n > capacity_) {
    // Doubling keeps the remaps few; the pages past the bytes are never written, so they cost
    // address space only.
    size_t want = capacity_ > 0 ? capacity_ : 65536;
    while (want < size_ + n) want = want > SIZE_MAX / 2 ? size_ + n : want * 2;
    if (!Reserve(want)) return false;
  }
  std::memcpy(data_ + size_, bytes, n);
  size_ += n;
  return true;
}

void MappedBytes::Clear() {
  if (data_ != nullptr) munmap(data_, capacity_);
  data_ = nullptr;
  size_ = 0;
  capacity_ = 0;
}

}  // namespace hv2wms
