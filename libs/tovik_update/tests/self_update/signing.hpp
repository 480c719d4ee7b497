/*
 * Each step here is an outside tool started through run(), so the machine needs openssl,
 * osslsigncode, the mingw compiler and wixl. Building the Kit makes both CAs and the unsigned
 * executable and package. After that cert() must be called for a tag before sign() or nest(),
 * because those find the key and certificate by file name in the kit's folder.
 */
#pragma once
// Code signing at test time: a code-signing CA of our own, leaf certificates with chosen subjects,
// a mingw-built Windows executable and a wixl-built Windows Installer package, signed with
// osslsigncode. Made once per test binary in one temporary folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testsupport/testsupport.hpp"
#include "tovik_update/process.hpp"

namespace signing {

namespace fs = std::filesystem;

// An error from the tool becomes an exception, so a setup step can't fail unnoticed. Empty
// standard input keeps a tool from waiting for an answer, and the limit is two minutes.
inline void run(const std::string& program, const std::vector<std::string>& args, const fs::path& cwd = {}) {
  tovik_update::process::ProcessCommand c{fs::path(program)};
  // An empty path keeps the current folder.
  if (!cwd.empty()) c.current_dir(cwd);
  for (const auto& a : args) c.arg(a);
  c.stdin_mode = tovik_update::process::Stdio::Null;
  auto r = tovik_update::process::run_command(c, program, std::chrono::seconds(120));
  if (!r) throw std::runtime_error(program + ": " + r.error().text());
}

class Kit {
 public:
  // Built on the first call and kept until the program ends, so the slow key generation and builds
  // happen once. If the constructor throws, the next call tries again.
  static Kit& get() {
    static Kit kit;
    return kit;
  }
  const fs::path& trust() const { return ca_; }
  fs::path dir() const { return dir_.path(); }

  // A certificate for the subject (OpenSSL's "/C=../O=../OU=../CN=.." form), issued by the trusted
  // CA or by another CA that nothing trusts.
  fs::path cert(const std::string& tag, const std::string& subject, bool trusted = true) {
    // All three files take their names from the tag, so using a tag twice replaces the earlier key
    // and certificate.
    const fs::path key = dir_ / (tag + ".key"), pem = dir_ / (tag + ".pem"), csr = dir_ / (tag + ".csr");
    // Makes a new key without a passphrase, so that signing never prompts, and a request carrying
    // the subject.
    run("openssl", {"req", "-newkey", "rsa:2048", "-nodes", "-keyout", key.string(), "-out", csr.string(), "-subj",
                    subject});
    // The chosen CA issues the certificate. The extensions come from the file because openssl
    // doesn't copy them from the request by default, and three days are plenty for a test run.
    run("openssl", {"x509", "-req", "-in", csr.string(), "-CA", trusted ? ca_.string() : other_.string(),
                    "-CAkey", trusted ? ca_key_.string() : other_key_.string(), "-CAcreateserial", "-out",
                    pem.string(), "-days", "3", "-extfile", ext_.string()});
    return pem;
  }
  // `unsigned_file` signed with the certificate made under `tag`.
  fs::path sign(const fs::path& unsigned_file, const std::string& tag, const fs::path& out) {
    // The input stays as it is and the signed copy goes to `out`, so one plain file can be signed
    // under many tags.
    run("osslsigncode", {"sign", "-certs", (dir_ / (tag + ".pem")).string(), "-key", (dir_ / (tag + ".key")).string(),
                         "-in", unsigned_file.string(), "-out", out.string()});
    return out;
  }
  // `signed_file` with a nested signature added, made with the certificate made under `tag`.
  fs::path nest(const fs::path& signed_file, const std::string& tag, const fs::path& out) {
    // -nest adds a signature beside the existing one instead of replacing it, so the input must
    // already be signed.
    run("osslsigncode", {"sign", "-nest", "-certs", (dir_ / (tag + ".pem")).string(), "-key",
                         (dir_ / (tag + ".key")).string(), "-in", signed_file.string(), "-out", out.string()});
    return out;
  }
  const fs::path& exe() const { return exe_; }
  const fs::path& msi() const { return msi_; }

 private:
  Kit() {
    make_ca("ca", ca_, ca_key_);
    make_ca("other-ca", other_, other_key_);
    // Marks leaf certificates as meant for code signing and unable to issue others. cert() passes
    // this file for each of them.
    ext_ = dir_.write("leaf.ext", "basicConstraints=CA:FALSE\nkeyUsage=digitalSignature\nextendedKeyUsage=codeSigning\n");
    const fs::path c = dir_.write("main.c", "int main(void) { return 0; }\n");
    exe_ = dir_ / "plain.exe";
    run("x86_64-w64-mingw32-gcc", {c.string(), "-o", exe_.string()});
    dir_.write("payload.txt", "payload\n");
    const fs::path wxs = dir_.write("p.wxs", R"(<?xml version="1.0"?>
<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">
<Product Id="*" Name="Signed Test" Language="1033" Version="1.0.0" Manufacturer="Dovrane LLC"
 UpgradeCode="5B0E3C34-8C0A-4E5B-9E38-0A4D3C1F2A11">
<Package InstallerVersion="200" Compressed="yes"/>
<Media Id="1" Cabinet="a.cab" EmbedCab="yes"/>
<Directory Id="TARGETDIR" Name="SourceDir"><Directory Id="ProgramFilesFolder"><Directory Id="D" Name="T">
<Component Id="C" Guid="5B0E3C34-8C0A-4E5B-9E38-0A4D3C1F2A12"><File Id="F" Source="payload.txt"/></Component>
</Directory></Directory></Directory>
<Feature Id="Fe" Level="1"><ComponentRef Id="C"/></Feature>
</Product></Wix>
)");
    msi_ = dir_ / "plain.msi";
    // The package source names payload.txt by a relative path, so wixl has to run in the folder
    // that holds it.
    run("wixl", {"-o", msi_.string(), wxs.string()}, dir_.path());
  }
  // Fills in the two paths through the references, then makes a self-signed certificate with the
  // right to sign others. The tag is part of the subject, so the two CAs have different names.
  void make_ca(const std::string& tag, fs::path& pem, fs::path& key) {
    pem = dir_ / (tag + ".pem");
    key = dir_ / (tag + ".key");
    run("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key.string(), "-out", pem.string(),
                    "-days", "3", "-subj", "/CN=Zelvanor Test " + tag, "-addext", "basicConstraints=critical,CA:TRUE",
                    "-addext", "keyUsage=critical,keyCertSign"});
  }

  testsupport::TempDir dir_{"zl-signing"};
  fs::path ca_, ca_key_, other_, other_key_, ext_, exe_, msi_;
};

}  // namespace signing
