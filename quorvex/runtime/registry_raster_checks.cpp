// The one process-wide table of raster checks that a raster library provides.
#include "quorvex/runtime/registry_raster_checks.h"

#include <atomic>

#include "quorvex/runtime/registry.h"

namespace quorvex {
namespace {

std::atomic<const quorvex_raster_checks *> gRasterChecks{nullptr};

}  // namespace

const quorvex_raster_checks *providedRasterChecks() { return gRasterChecks.load(std::memory_order_acquire); }

}  // namespace quorvex

extern "C" void quorvex_set_raster_checks(const quorvex_raster_checks *checks) {
  quorvex::gRasterChecks.store(checks, std::memory_order_release);
}
