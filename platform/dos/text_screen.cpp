// Video memory, the BIOS keyboard and the PC speaker; see text_screen.h.
#include "platform/dos/text_screen.h"

#include "platform/dos/dos_calls.h"

namespace tev::platform {

std::uint8_t video_mode() {
  std::uint16_t ax = 0x0F00, bx;
  asm volatile("int $0x10" : "+a"(ax), "=b"(bx) : : "cc");
  return static_cast<std::uint8_t>(ax & 0x7F);
}

std::uint8_t video_attribute() {
  std::uint16_t ax = 0x0800, bx = 0;
  asm volatile("int $0x10" : "+a"(ax), "+b"(bx) : : "cc");
  return static_cast<std::uint8_t>(ax >> 8);
}

void video_set_mode(std::uint8_t mode) {
  std::uint16_t ax = mode;
  asm volatile("int $0x10" : "+a"(ax) : : "cc", "memory");
}

void video_show(const Console& con) {
  const std::uint16_t seg = con.mode == kMonoMode ? 0xB000 : 0xB800;
  for (int row = 0; row < kScreenRows; ++row) {
    std::uint8_t line[kScreenColumns * 2];
    for (int col = 0; col < kScreenColumns; ++col) {
      line[2 * col] = con.cells[row][col].ch;
      line[2 * col + 1] = con.cells[row][col].attr;
    }
    dos::far_write({static_cast<std::uint16_t>(row * kScreenColumns * 2), seg}, line, sizeof line);
  }
  std::uint16_t ax = 0x0200, bx = 0;
  std::uint16_t dx = static_cast<std::uint16_t>((con.row - 1) << 8 | (con.column - 1));
  asm volatile("int $0x10" : "+a"(ax), "+b"(bx), "+d"(dx) : : "cc");
}

bool BiosKeyboard::key_waiting() { return dos::key_waiting(); }

int BiosKeyboard::read_key() { return dos::read_key(); }

namespace {

std::uint8_t port_in(std::uint16_t port) {
  std::uint8_t v;
  asm volatile("inb %w1, %0" : "=a"(v) : "Nd"(port));
  return v;
}

void port_out(std::uint16_t port, std::uint8_t v) { asm volatile("outb %0, %w1" : : "a"(v), "Nd"(port)); }

// The BIOS tick count at 0040:006C, 18.2 a second.
std::uint32_t bios_ticks() {
  std::uint32_t t;
  dos::far_read({0x6C, 0x40}, &t, 4);
  return t;
}

// Loop rounds per tick, measured once: from one tick's start to the next.
std::uint32_t g_rounds_per_tick = 0;

void spin(std::uint32_t rounds) {
  for (std::uint32_t i = 0; i < rounds; ++i) port_in(0x61);
}

void calibrate() {
  std::uint32_t start = bios_ticks();
  while (bios_ticks() == start) {
  }
  start = bios_ticks();
  std::uint32_t rounds = 0;
  while (bios_ticks() == start) {
    spin(64);
    rounds += 64;
  }
  g_rounds_per_tick = rounds == 0 ? 1 : rounds;
}

}  // namespace

void PcSpeaker::tone(int hertz) {
  if (hertz <= 18) return;
  // The loop is measured before the first tone sounds, not while it does.
  if (g_rounds_per_tick == 0) calibrate();
  std::uint32_t divisor = 1193182u / static_cast<std::uint32_t>(hertz);
  port_out(0x43, 0xB6);  // channel 2, low then high byte, square wave
  port_out(0x42, static_cast<std::uint8_t>(divisor));
  port_out(0x42, static_cast<std::uint8_t>(divisor >> 8));
  port_out(0x61, static_cast<std::uint8_t>(port_in(0x61) | 3));
}

void PcSpeaker::quiet() { port_out(0x61, static_cast<std::uint8_t>(port_in(0x61) & ~3)); }

void PcSpeaker::pause_ms(int ms) {
  if (ms <= 0) return;
  if (g_rounds_per_tick == 0) calibrate();
  // 1,000 ms are 18.2065 ticks: a tick is 54.925 ms.
  std::uint64_t rounds = static_cast<std::uint64_t>(g_rounds_per_tick) * static_cast<std::uint32_t>(ms) * 1000u / 54925u;
  spin(static_cast<std::uint32_t>(rounds));
}

}  // namespace tev::platform
