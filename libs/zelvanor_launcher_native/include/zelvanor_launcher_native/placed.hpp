#pragma once
// What an install placed, not final yet. A portable install gives its record with its files in
// place and the previous ones kept aside; a Windows Installer install gives no record (its
// registration tells from then on) and has nothing to put back. The caller stores the record in
// "installed.json", then calls `commit`; a failed store calls `undo`, which puts the previous
// files back. Dropped without either, the install is undone.
#include <memory>
#include <optional>
#include <utility>

#include "base/result.hpp"
#include "zelvanor_launcher_native/manifest.hpp"

namespace zelvanor_launcher_native {

class Placed {
 public:
  // What one kind of install does at either end; each runs at most once.
  struct Ends {
    virtual ~Ends() = default;
    virtual void commit() = 0;
    // The failure to report: `failure`, or one that also says what couldn't be put back.
    virtual base::Error undo(base::Error failure) = 0;
  };

  Placed(std::optional<manifest::Record> record, std::unique_ptr<Ends> ends)
      : record_(std::move(record)), ends_(std::move(ends)) {}
  Placed(Placed&&) noexcept = default;
  Placed& operator=(Placed&&) noexcept = default;
  ~Placed() {
    if (ends_) (void)std::move(*this).undo(base::Error("the install was dropped"));
  }

  const std::optional<manifest::Record>& record() const { return record_; }
  void commit() && { std::exchange(ends_, nullptr)->commit(); }
  [[nodiscard]] base::Error undo(base::Error failure) && {
    return std::exchange(ends_, nullptr)->undo(std::move(failure));
  }

 private:
  std::optional<manifest::Record> record_;
  std::unique_ptr<Ends> ends_;
};

}  // namespace zelvanor_launcher_native
