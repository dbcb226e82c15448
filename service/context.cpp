// The two data-base contexts and select_context.
#include "service/context.h"

#include <cstring>

#include "service/dict.h"
#include "service/state.h"

namespace tev {

namespace {

// A context with its handles closed, as the contexts start in a fresh
// process (a zero handle would be standard input).
constexpr DbContext closed_context() {
  DbContext c{};
  c.call_index_fd = -1;
  c.name_index_fd = -1;
  c.record_fd = -1;
  c.dict_fd = -1;
  return c;
}

}  // namespace

constinit DbContext main_context = closed_context();
constinit DbContext canada_context = closed_context();
DbContext* current_context = &main_context;

bool canada_loaded() { return canada_context.record_fd != -1; }

void clear_context(DbContext& ctx) {
  std::memset(&ctx, 0, sizeof ctx);
  ctx.call_index_fd = -1;
  ctx.name_index_fd = -1;
  ctx.record_fd = -1;
  ctx.dict_fd = -1;
}

void select_context(DbContext& ctx) {
  if (!canada_loaded()) return;
  if (current_context == &ctx) return;
  current_context = &ctx;
  clear_record_caches();
  clear_dict_caches();
}

}  // namespace tev
