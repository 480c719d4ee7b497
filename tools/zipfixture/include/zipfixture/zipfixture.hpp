#pragma once
// ZIP archives written byte by byte, with every header field under the test's control.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zipfixture {

inline constexpr std::uint8_t SYSTEM_DOS = 0;
inline constexpr std::uint8_t SYSTEM_UNIX = 3;

struct Entry {
  std::string name;  // the stored bytes, unchanged
  std::string data;  // the unpacked content
  bool deflate = false;
  std::optional<std::uint64_t> declared_size;  // both headers' unpacked size; default: data's
  std::optional<std::uint32_t> crc;            // default: data's
  std::uint8_t system = SYSTEM_UNIX;
  std::uint32_t external = 0100644u << 16;
  bool zip64 = false;  // sizes in a ZIP64 extra field (forced when a size needs it)
  bool utf8 = false;   // the general-purpose UTF-8 flag

  static Entry file(std::string name, std::string data, bool deflate = false);
  static Entry folder(std::string name);  // name should end with "/"
  static Entry link(std::string name, std::string target);
};

// Streams an archive into a file or a string: local headers and data as entries come, the
// central directory (with the ZIP64 records when needed) at `finish`.
class Writer {
 public:
  explicit Writer(const std::filesystem::path& path);
  explicit Writer(std::string& out);
  ~Writer();
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  void add(const Entry& entry);
  void finish();

 private:
  void put(const std::string& bytes);
  std::unique_ptr<std::ofstream> file_;
  std::string* string_ = nullptr;
  std::uint64_t offset_ = 0;
  std::string central_;
  std::uint64_t count_ = 0;
};

void write(const std::filesystem::path& path, const std::vector<Entry>& entries);
std::string build(const std::vector<Entry>& entries);

}  // namespace zipfixture
