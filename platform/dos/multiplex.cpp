// INT 2Fh from ordinary program code. DS and ES already hold our segment,
// so SI and DI are the blocks' offsets. Every register but the results is
// declared clobbered: the caller trusts no handler in the chain to keep them.
#include "platform/dos/multiplex.h"

namespace tev::dos {

bool multiplex_present(int id) {
  std::uint32_t ax = static_cast<std::uint32_t>((id & 0xFF) << 8);
  asm volatile("pushl %%ebp\n\tint $0x2F\n\tpopl %%ebp"
               : "+a"(ax)
               :
               : "ebx", "ecx", "edx", "esi", "edi", "memory", "cc");
  return (ax & 0xFF) == 1;
}

int multiplex_call(int id, const void* request, void* reply) {
  std::uint32_t ax = static_cast<std::uint32_t>(((id & 0xFF) << 8) | 1);
  std::uint32_t si = reinterpret_cast<std::uintptr_t>(request);
  std::uint32_t di = reinterpret_cast<std::uintptr_t>(reply);
  asm volatile("pushl %%ebp\n\tint $0x2F\n\tpopl %%ebp"
               : "+a"(ax), "+S"(si), "+D"(di)
               :
               : "ebx", "ecx", "edx", "memory", "cc");
  return static_cast<const std::uint8_t*>(reply)[0];
}

}  // namespace tev::dos
