// The installer's screens, boxes, keys, beeps and its one way out: welcome,
// directory prompts with the line editor, copying screen with the
// percentage, completion screen, the stop, Insert Disk and
// earlier-installation boxes, and finish.
//
// Positions are 1-based (column 1..80, row 1..25); colours come from
// state.colours. Key codes are those of platform/keyboard.h.
#pragma once

#include <cstdint>
#include <string>

namespace tev::install {

// The maker's notice line of the title and the banner.
extern const char kNoticeLine[];

void show_welcome();
void ask_directories();
// The TO prompt alone (ask_directories ends with it).
void ask_destination();
void show_copying();
void show_completion();
void add_progress(std::uint32_t bytes);
void confirm_stop();
void ask_for_disk(int n);
void confirm_erase();
// The box shown when the new installation fits only once the earlier one is
// gone: Y returns (erase it for good), N ends the run with the earlier
// installation kept, F3 offers the stop box.
bool confirm_erase_for_good();

// Edits `text` (at most `width` characters) in a field at (column, row);
// returns on ENTER. F3 calls f3_action and editing goes on.
void edit_field(std::string& text, int column, int row, int width, bool upper,
                void (*f3_action)());

// Completes an entered directory text: one character gets ":", a text that
// does not end in "\" gets one.
std::string complete_directory(const std::string& text);
// Whether an entered directory text is acceptable: a letter A..Z first and
// then the end of the text or ":".
bool directory_text_valid(const std::string& text);

int read_key();
void flush_keys();
void check_stop_key();
void play_pattern(const char* pattern);

// Shows `text` centred on row 6 of the copying screen (the row cleared
// first); an empty text only clears the row. The cursor goes to 1,1.
void show_file_name(const std::string& text);

// Restores the start-up screen, prints message and a line feed on the
// standard output and ends the process with status.
[[noreturn]] void finish(int status, const char* message);

// Draws a frame of single box lines: top border at (column, top), `width`
// characters wide, the inner lines between vertical borders, the bottom
// border on the last row.
void draw_frame(int column, int top, int width, const char* line1, const char* line2);

}  // namespace tev::install
