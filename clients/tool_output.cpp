// Standard output's status at the end of a tool's run.
#include "clients/tool_output.h"

#include <cstring>

#include "clients/output_check.h"

namespace tev::clients {

int finish_output(std::FILE* out, int code, const char* program) {
  int error = 0;
  if (!output_failed(out, error)) return code;
  if (error != 0)
    std::fprintf(stderr, "%s: cannot write to standard output: %s\n", program, std::strerror(error));
  else
    std::fprintf(stderr, "%s: cannot write to standard output\n", program);
  return output_failed_exit;
}

}  // namespace tev::clients
