/*
 * A growable byte buffer of its own pages: mapped from the system (mmap), grown in place or
 * moved by the kernel (mremap, no copy), and unmapped when it is cleared or goes. The fetcher
 * keeps the answers it receives and hands to its decoders in it, so that an answer's memory
 * leaves the process the moment the answer is done with, whatever the allocator would keep of
 * a freed block (glibc raises its mmap threshold as large blocks are freed, after which later
 * blocks of that size stay in its heaps once freed). Pages reserved but not written are not
 * resident. Not for what goes to a caller: that keeps its documented free function.
 */
#ifndef HALVANE_WMS_MAPPED_BYTES_H
#define HALVANE_WMS_MAPPED_BYTES_H

#include <cstddef>

namespace hv2wms {

class MappedBytes {
 public:
  MappedBytes() = default;
  ~MappedBytes() { Clear(); }
  MappedBytes(MappedBytes &&other) noexcept;
  MappedBytes &operator=(MappedBytes &&other) noexcept;
  MappedBytes(const MappedBytes &) = delete;
  MappedBytes &operator=(const MappedBytes &) = delete;

  // Room for at least n bytes in all (in whole pages); false when no memory was left (the
  // bytes held stay as they were).
  bool Reserve(size_t n);
  // The bytes at the end, the room doubled when they do not fit; false when no memory was left.
  bool Append(const void *bytes, size_t n);
  // Unmaps the pages: empty, no room.
  void Clear();

  const unsigned char *data() const { return data_; }
  size_t size() const { return size_; }
  size_t capacity() const { return capacity_; }
  bool empty() const { return size_ == 0; }

 private:
  unsigned char *data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

}  // namespace hv2wms

#endif
