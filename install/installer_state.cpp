// The installer's process-wide record; see installer_state.h.
#include "install/installer_state.h"

#include <new>

namespace tev::install {

InstallerState state;

void reset_installer_state(platform::Console* screen, platform::Keyboard* keyboard,
                           platform::Speaker* speaker, InstallerHost* host) {
  state.source_dir = "A:\\";
  state.dest_dir = "C:\\TEV";
  state.ask_source = false;
  state.monochrome = false;
  state.start_mode = platform::kColourMode;
  state.start_attribute = 0x07;
  state.colours = kColourColours;
  state.output_buffer.clear();
  state.input_buffer.clear();
  state.input_capacity = 0;
  state.cluster_bytes = 512;
  state.needed_clusters = 0;
  state.done_clusters = 0;
  state.byte_remainder = 0;
  state.shown_percent = 0;
  state.media_error_count = 0;
  state.entry_count = 0;
  for (ManifestEntry& e : state.entries) e = ManifestEntry{};
  state.input = PackedInput{};
  state.output = OutputFile{};
  state.has_checks = false;
  state.checks.clear();
  state.kept = KeptAside{};
  state.screen = screen;
  state.keyboard = keyboard;
  state.speaker = speaker;
  state.host = host;
  state.write_stderr = nullptr;
}

bool reserve_buffers(std::uint32_t input_capacity) {
  if (input_capacity < kOutputBytes || input_capacity % 1024 != 0) return false;
  try {
    state.output_buffer.assign(kOutputBytes, 0);
    state.input_buffer.assign(input_capacity, 0);
  } catch (const std::bad_alloc&) {
    state.output_buffer.clear();
    state.input_buffer.clear();
    return false;
  }
  state.input_capacity = input_capacity;
  return true;
}

}  // namespace tev::install
