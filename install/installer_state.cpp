// The installer's process-wide record; see installer_state.h.
#include "install/installer_state.h"

namespace tev::install {

// Holds the record that the installer's steps share and gets it ready for a run.
// reset_installer_state comes first, because it releases both buffers and clears write_stderr;
// reserve_buffers then supplies the memory, and run_installer sets the remaining start values.
InstallerState state;

// Only the record changes: file handles go back to -1 without a close, and nothing on disk is
// touched.
void reset_installer_state(platform::Console* screen, platform::Keyboard* keyboard,
                           platform::Speaker* speaker, InstallerHost* host) {
  state.source_dir = "A:\\";
  state.dest_dir = "C:\\TEV";
  state.ask_source = false;
  state.monochrome = false;
  state.start_mode = platform::kColourMode;
  state.start_attribute = 0x07;
  state.colours = kColourColours;
  platform::far_release(state.output_buffer);
  platform::far_release(state.input_buffer);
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
  // 61,440 and 65,536 pass; 62,000 is refused as no multiple of 1,024. A refusal leaves the
  // present buffers as they are.
  if (input_capacity < kOutputBytes || input_capacity % 1024 != 0) return false;
  // Both buffers or neither: a failure releases the two, so that run_installer can try again with
  // a smaller capacity.
  if (!platform::far_reserve(state.output_buffer, kOutputBytes) ||
      !platform::far_reserve(state.input_buffer, input_capacity)) {
    platform::far_release(state.output_buffer);
    platform::far_release(state.input_buffer);
    return false;
  }
  state.input_capacity = input_capacity;
  return true;
}

}  // namespace tev::install
