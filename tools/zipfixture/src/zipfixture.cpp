/*
 * Builds ZIP archives field by field, so that headers can be made to disagree with the data they
 * describe. Adding an entry writes its local header and packed bytes at once and gathers its
 * central directory record in memory; finishing writes that directory and the end records.
 * Positions come from a running byte count that put advances, so all output has to pass through
 * put. Finish must be called once, after the last entry: the destructor doesn't do it, and without
 * it the archive has no directory.
 */
#include "zipfixture/zipfixture.hpp"

#include <zlib.h>

#include <stdexcept>

namespace zipfixture {

namespace fs = std::filesystem;

namespace {

// Appends the low byte first and drops whatever doesn't fit: 0x0102 in 2 bytes becomes 02 01.
void le(std::string& out, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

std::string raw_deflate(const std::string& data) {
  z_stream z{};
  // Negative window bits give a bare deflate stream without zlib's header and trailer, which is
  // the form ZIP stores.
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2");
  }
  // The bound is large enough for the whole result in one Z_FINISH call, so any return but
  // Z_STREAM_END is an error. The buffer is cut to the real length afterwards.
  std::string out(deflateBound(&z, static_cast<uLong>(data.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

constexpr std::uint64_t MAX32 = 0xFFFFFFFFu;

}  // namespace

Entry Entry::file(std::string name, std::string data, bool deflate) {
  Entry e;
  e.name = std::move(name);
  e.data = std::move(data);
  e.deflate = deflate;
  return e;
}

Entry Entry::folder(std::string name) {
  Entry e;
  e.name = std::move(name);
  // The high 16 bits hold the Unix mode, here a directory with 755; 0x10 is the DOS directory
  // attribute.
  e.external = (040755u << 16) | 0x10;
  return e;
}

Entry Entry::link(std::string name, std::string target) {
  Entry e = file(std::move(name), std::move(target));
  // The mode marks a symbolic link, whose target path is stored as the entry's content.
  e.external = 0120777u << 16;
  return e;
}

// A stream opens the path in the system's own form, so wide names work on Windows too.
Writer::Writer(const fs::path& path) : file_(std::make_unique<std::ofstream>(path, std::ios::binary | std::ios::trunc)) {
  if (!*file_) throw std::runtime_error("can't create " + path.string());
}

// Keeps only a pointer, so the string must outlive the writer's use. Positions count from 0, so it
// should start empty.
Writer::Writer(std::string& out) : string_(&out) {}

Writer::~Writer() = default;

void Writer::put(const std::string& bytes) {
  if (string_ != nullptr) {
    string_->append(bytes);
  } else if (!file_->write(bytes.data(), static_cast<std::streamsize>(bytes.size()))) {
    throw std::runtime_error("write failed");
  }
  offset_ += bytes.size();
}

void Writer::add(const Entry& e) {
  const std::string packed = e.deflate ? raw_deflate(e.data) : e.data;
  // A declared size changes the headers alone: "abc" declared as 1000 still stores 3 bytes. The
  // checksum likewise covers the real unpacked data unless one is given.
  const std::uint64_t size = e.declared_size.value_or(e.data.size());
  const std::uint32_t crc =
      e.crc.value_or(static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(e.data.data()),
                                                      static_cast<uInt>(e.data.size()))));
  // The test is >= because 0xFFFFFFFF itself is the marker that sends readers to the ZIP64 field,
  // so it can't stand for a real size or offset.
  const bool zip64 = e.zip64 || size >= MAX32 || packed.size() >= MAX32 || offset_ >= MAX32;
  const std::uint16_t version = zip64 ? 45 : 20;
  const std::uint16_t flags = e.utf8 ? 0x800 : 0;
  const std::uint16_t method = e.deflate ? 8 : 0;

  std::string local_extra, central_extra;
  // The lengths are 16 for two 8-byte sizes and 24 for the sizes plus the header's offset. All
  // three 32-bit fields in the central record carry the marker, so all three values must be
  // present, in this order.
  if (zip64) {
    le(local_extra, 1, 2);
    le(local_extra, 16, 2);
    le(local_extra, size, 8);
    le(local_extra, packed.size(), 8);
    le(central_extra, 1, 2);
    le(central_extra, 24, 2);
    le(central_extra, size, 8);
    le(central_extra, packed.size(), 8);
    le(central_extra, offset_, 8);
  }
  const std::uint64_t size32 = zip64 ? MAX32 : size;
  const std::uint64_t packed32 = zip64 ? MAX32 : packed.size();

  std::string local;
  le(local, 0x04034b50, 4);
  le(local, version, 2);
  le(local, flags, 2);
  le(local, method, 2);
  le(local, 0, 4);  // time and date
  le(local, crc, 4);
  le(local, packed32, 4);
  le(local, size32, 4);
  le(local, e.name.size(), 2);
  le(local, local_extra.size(), 2);
  local += e.name;
  local += local_extra;

  std::string& c = central_;
  le(c, 0x02014b50, 4);
  // The high byte names the host system, which tells readers how to take the external attributes.
  le(c, (static_cast<std::uint16_t>(e.system) << 8) | 63, 2);
  le(c, version, 2);
  le(c, flags, 2);
  le(c, method, 2);
  le(c, 0, 4);
  le(c, crc, 4);
  le(c, packed32, 4);
  le(c, size32, 4);
  le(c, e.name.size(), 2);
  le(c, central_extra.size(), 2);
  le(c, 0, 2);  // comment
  le(c, 0, 2);  // disk
  le(c, 0, 2);  // internal attributes
  le(c, e.external, 4);
  le(c, zip64 ? MAX32 : offset_, 4);
  c += e.name;
  c += central_extra;

  // Written only now because the central record above needed the offset from before the local
  // header.
  put(local);
  put(packed);
  ++count_;
}

void Writer::finish() {
  const std::uint64_t start = offset_;
  const std::uint64_t size = central_.size();
  put(central_);
  // The entry count has its own 16-bit marker, so 65535 entries already need the ZIP64 records.
  const bool zip64 = count_ >= 0xFFFF || start >= MAX32 || size >= MAX32;
  std::string end;
  if (zip64) {
    // The ZIP64 end record will start here, as its bytes are only buffered so far; the locator
    // after it stores this position.
    const std::uint64_t record = offset_;
    le(end, 0x06064b50, 4);
    // Length of the record after this field: 2+2+4+4 and four 8-byte values make 44.
    le(end, 44, 8);
    le(end, 45, 2);
    le(end, 45, 2);
    le(end, 0, 4);
    le(end, 0, 4);
    le(end, count_, 8);
    le(end, count_, 8);
    le(end, size, 8);
    le(end, start, 8);
    le(end, 0x07064b50, 4);
    le(end, 0, 4);
    le(end, record, 8);
    le(end, 1, 4);
  }
  // The classic end record comes last in either case, with markers in place of the values when
  // ZIP64 is used.
  le(end, 0x06054b50, 4);
  le(end, 0, 2);
  le(end, 0, 2);
  le(end, zip64 ? 0xFFFF : count_, 2);
  le(end, zip64 ? 0xFFFF : count_, 2);
  le(end, zip64 ? MAX32 : size, 4);
  le(end, zip64 ? MAX32 : start, 4);
  le(end, 0, 2);
  put(end);
  if (file_ != nullptr) {
    // Closing flushes buffered bytes, so a failed last write may show only here. No entry can be
    // added to a file after this.
    file_->close();
    if (!*file_) throw std::runtime_error("close failed");
    file_.reset();
  }
}

void write(const fs::path& path, const std::vector<Entry>& entries) {
  Writer w(path);
  for (const Entry& e : entries) w.add(e);
  w.finish();
}

std::string build(const std::vector<Entry>& entries) {
  std::string out;
  Writer w(out);
  for (const Entry& e : entries) w.add(e);
  w.finish();
  return out;
}

}  // namespace zipfixture
