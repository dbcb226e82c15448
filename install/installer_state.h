// The installer's one process-wide record, InstallerState, and the records
// it holds: the colour roles (ColourSet), the manifest entries
// (ManifestEntry), the reader over the packed data (PackedInput) and the
// file of the entry being written (OutputFile). Every step of the installer
// reads and writes `state` directly.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "install/written_crc.h"
#include "platform/console.h"
#include "platform/dos_dir.h"
#include "platform/far_buffer.h"
#include "platform/keys.h"
#include "platform/speaker.h"

namespace tev::install {

constexpr std::size_t kDirTextMax = 42;         // longest directory text
constexpr std::uint32_t kBlockBytes = 512;
constexpr std::uint32_t kOutputBytes = 61440;   // output_buffer, and the largest read
constexpr std::uint32_t kDefaultInputBytes = 65536;
constexpr int kMaxEntries = 5;
constexpr std::size_t kEntryNameMax = 19;

struct ColourSet {
  std::uint8_t screen_back, screen_text;
  std::uint8_t box_back, box_text;
  std::uint8_t field_back, field_text;
  std::uint8_t banner_line, banner_letter;
  std::uint8_t alert_back, alert_text;
};

constexpr ColourSet kColourColours{1, 15, 15, 0, 15, 0, 3, 14, 4, 14};
constexpr ColourSet kMonochromeColours{0, 7, 7, 0, 15, 0, 7, 15, 0, 15};

struct ManifestEntry {
  char name[20] = {};     // upper case, zero-terminated
  std::int32_t size = 0;  // bytes as installed (stored: bytes to copy)
};

// The reader over the packed data of PACKDB.01, PACKDB.02, ...
struct PackedInput {
  int file_number = 0;          // PACKDB file last opened
  int disk_number = 1;          // shown in the Insert Disk box
  int handle = -1;              // the PACKDB file being read, -1 none
  std::string path;             // its path, for messages
  std::uint32_t position = 0;   // next byte to take in input_buffer
  std::uint32_t available = 0;  // bytes not yet taken
  std::uint32_t consumed = 0;   // taken since the start of a split entry
};

// The file of the entry being written, and the six-bit gathering state.
struct OutputFile {
  std::string path;
  int handle = -1;
  std::uint16_t fill = 0;       // bytes waiting in output_buffer
  int group_position = 0;       // 0..3
  std::uint8_t b0 = 0, b1 = 0, b2 = 0;
  WrittenCrc written;           // size and CRC-32 of what was written
};

// One line of the distribution's check file: a file as the installation
// leaves it (or a PACKDB file as it lies on its disk).
struct CheckItem {
  platform::ShortName name;  // upper case, at most 19 characters
  std::uint32_t size = 0;
  std::uint32_t crc = 0;   // CRC-32
  bool verified = false;
};

}  // namespace tev::install

#if TEV_DOS
// The DOS build's vectors are fixed arrays: a check file lists up to 160
// files (a disk's 64 and the PACKDB files of the other disks).
template <>
struct std::fixed_capacity<tev::install::CheckItem> {
  static constexpr std::size_t value = 160;
};
#endif

namespace tev::install {

// The earlier installation kept aside while the new one is written.
struct KeptAside {
  bool open = false;                 // the keep directory is in use
  bool moving = false;               // the earlier data files are being moved into it
  int journal = -1;                  // the journal of names written, open for writing
  std::string unrestored;            // a killed run's earlier files that could not be put back
  std::vector<platform::ShortName> written;  // files this run created in dest_dir
};

// What the installer needs from its surroundings besides files: the real
// program shows the screen on the terminal and exits; tests look at the
// screen themselves and catch the end.
class InstallerHost {
 public:
  virtual ~InstallerHost() = default;
  // Brings what the user sees up to date (before waiting for or testing
  // for a key).
  virtual void present(const platform::Console& screen) = 0;
  // Gives the terminal its own modes back (the start-up text mode).
  virtual void restore_screen() = 0;
  virtual void write_stdout(const std::string& text) = 0;
  [[noreturn]] virtual void end(int status) = 0;
};

struct InstallerState {
  std::string source_dir = "A:\\";
  std::string dest_dir = "C:\\TEV";
  bool ask_source = false;
  bool monochrome = false;
  std::uint8_t start_mode = platform::kColourMode;
  std::uint8_t start_attribute = 0x07;
  ColourSet colours = kColourColours;
  platform::FarBuffer output_buffer;
  platform::FarBuffer input_buffer;
  std::uint32_t input_capacity = 0;
  std::uint32_t cluster_bytes = 512;
  std::uint64_t needed_clusters = 0;
  std::uint64_t done_clusters = 0;
  std::uint32_t byte_remainder = 0;
  std::uint16_t shown_percent = 0;
  volatile std::uint16_t media_error_count = 0;
  std::uint16_t entry_count = 0;
  ManifestEntry entries[kMaxEntries];
  PackedInput input;
  OutputFile output;
  bool has_checks = false;           // the distribution carries a check file
  std::vector<CheckItem> checks;
  KeptAside kept;

  // The console, keyboard, speaker and surroundings in use.
  platform::Console* screen = nullptr;
  platform::Keyboard* keyboard = nullptr;
  platform::Speaker* speaker = nullptr;
  InstallerHost* host = nullptr;
  // Where notes after the closing line go (the standard error stream).
  void (*write_stderr)(const std::string& text) = nullptr;
};

extern InstallerState state;

// Puts `state` back to its start values (every field above) and attaches
// the given console, keyboard, speaker and host. Buffers are not reserved.
void reset_installer_state(platform::Console* screen, platform::Keyboard* keyboard,
                           platform::Speaker* speaker, InstallerHost* host);

// Reserves output_buffer and input_buffer (input_capacity bytes, a multiple
// of 1,024 of at least 61,440). False when memory cannot be had.
bool reserve_buffers(std::uint32_t input_capacity);

}  // namespace tev::install
