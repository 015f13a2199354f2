// The library's own version text and the target it was built for.
#include "quorvex/runtime/runtime.h"

#include <cstdlib>  // brings in the C library's identification macros

namespace {

#if defined(__x86_64__) || defined(_M_X64)
#define QUORVEX_ARCH "x86_64"
#elif defined(__aarch64__)
#define QUORVEX_ARCH "aarch64"
#elif defined(__i386__)
#define QUORVEX_ARCH "i386"
#elif defined(__arm__)
#define QUORVEX_ARCH "arm"
#elif defined(__powerpc64__) && defined(__LITTLE_ENDIAN__)
// __powerpc64__ is defined for both byte orders, so the endian macro is needed too; a big-endian
// build falls through to "unknown".
#define QUORVEX_ARCH "powerpc64le"
#elif defined(__riscv) && __riscv_xlen == 64
#define QUORVEX_ARCH "riscv64"
#elif defined(__s390x__)
#define QUORVEX_ARCH "s390x"
#else
#define QUORVEX_ARCH "unknown"
#endif

#if defined(_WIN32) && defined(__MINGW32__)
// MinGW defines _WIN32 as well, so it has to be tested before the plain _WIN32 branch.
#define QUORVEX_SYSTEM "-w64-mingw32"
#elif defined(_WIN32)
#define QUORVEX_SYSTEM "-pc-windows-msvc"
#elif defined(__APPLE__)
#define QUORVEX_SYSTEM "-apple-darwin"
#elif defined(__linux__) && defined(__arm__) && defined(__ARM_PCS_VFP)
// This must precede the glibc branch, which a hard-float ARM build on glibc would match too.
#define QUORVEX_SYSTEM "-linux-gnueabihf"
#elif defined(__linux__) && defined(__GLIBC__)
// __GLIBC__ comes from the C library's headers, not the compiler; without the include above, glibc
// builds would end up as musl.
#define QUORVEX_SYSTEM "-linux-gnu"
#elif defined(__linux__)
#define QUORVEX_SYSTEM "-linux-musl"
#elif defined(__FreeBSD__)
#define QUORVEX_SYSTEM "-unknown-freebsd"
#else
#define QUORVEX_SYSTEM "-unknown"
#endif

}  // namespace

extern "C" {
const char *quorvex_version(void) { return "4.2.0"; }
// Adjacent literals are joined at compile time, for example "x86_64" and "-linux-gnu" into
// "x86_64-linux-gnu".
const char *quorvex_target_cpu(void) { return QUORVEX_ARCH QUORVEX_SYSTEM; }
}
