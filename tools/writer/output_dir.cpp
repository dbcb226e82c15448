// Temporary directory, writes and the final renames.
#include "tools/writer/output_dir.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <system_error>

namespace tev::writer {
namespace fs = std::filesystem;

namespace {

std::string failing_name;

const char* const set_names[] = {"TEVDB1.DAT", "TEVDB2.DAT", "TEVDB3.DAT", "TEVDB4.DAT",
                                 "TEVDBVE.DAT", "TEVDBB.DAT", "TEVDBX.DAT", "TEVDBI.DAT",
                                 "TEVDBP.DAT", "TEVDBPR.DAT", "TEVDBZ.DAT"};

std::string upper(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return s;
}

bool write_file(const fs::path& path, const Bytes& data, const std::string& name) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  if (name == failing_name) return false;
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  out.close();
  return static_cast<bool>(out);
}

}  // namespace

void fail_write_of(const std::string& name) { failing_name = name; }

std::string install_files(const std::string& outdir, const std::vector<NamedFile>& files) {
  std::error_code ec;
  fs::path target = fs::path(outdir);
  if (target.filename().empty()) target = target.parent_path();
  fs::path parent = target.parent_path();
  if (parent.empty()) parent = ".";
  if (fs::exists(target, ec) && !fs::is_directory(target, ec)) {
    return outdir + ": exists and is not a directory";
  }
  fs::create_directories(parent, ec);
  if (ec) return parent.string() + ": cannot create directory: " + ec.message();

  // A fresh directory beside the target, on the same file system.
  std::random_device seed;
  std::mt19937 rng(seed());
  fs::path temp;
  for (int attempt = 0;; ++attempt) {
    temp = parent / ("." + target.filename().string() + ".tmp-" + std::to_string(rng() % 1000000000u));
    if (fs::create_directory(temp, ec)) break;
    if (ec || attempt > 100) {
      return temp.string() + ": cannot create temporary directory: " + (ec ? ec.message() : "name in use");
    }
  }
  for (const NamedFile& f : files) {
    if (!write_file(temp / f.first, f.second, f.first)) {
      fs::remove_all(temp, ec);
      return (target / f.first).string() + ": cannot write file";
    }
  }

  if (!fs::exists(target, ec)) {
    fs::rename(temp, target, ec);
    if (!ec) return "";
    fs::create_directory(target, ec);
    if (ec) {
      fs::remove_all(temp, ec);
      return outdir + ": cannot create directory: " + ec.message();
    }
  }
  // Replace the set inside an existing directory, file by file.
  std::set<std::string> fresh;
  for (const NamedFile& f : files) fresh.insert(f.first);
  std::set<std::string> stale(std::begin(set_names), std::end(set_names));
  if (fresh.count("USERDB.DAT")) stale.insert("USERDB.DAT");
  for (const NamedFile& f : files) {
    fs::rename(temp / f.first, target / f.first, ec);
    if (ec) {
      std::string msg = (target / f.first).string() + ": cannot move into place: " + ec.message();
      fs::remove_all(temp, ec);
      return msg;
    }
  }
  // Files of the earlier set that the new one does not have.
  std::vector<fs::path> old;
  for (const auto& entry : fs::directory_iterator(target, ec)) {
    std::string name = entry.path().filename().string();
    bool ours = stale.count(upper(name)) > 0;
    bool replaced_exactly = fresh.count(name) > 0;
    if (ours && !replaced_exactly) old.push_back(entry.path());
  }
  for (const fs::path& p : old) fs::remove(p, ec);
  fs::remove_all(temp, ec);
  return "";
}

}  // namespace tev::writer
