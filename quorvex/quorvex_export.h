/*
 * Quorvex's export marker: QUORVEX_API stands before every public declaration of the installed
 * headers. The library is built with hidden visibility, so these declarations are all that the
 * shared library exports; a program that uses the shared library sees them with default
 * visibility too. A program that links the static archive into a shared object of its own and
 * wants none of them exported defines QUORVEX_STATIC (or QUORVEX_API itself, empty) first.
 */
#ifndef QUORVEX_QUORVEX_EXPORT_H
#define QUORVEX_QUORVEX_EXPORT_H

#ifndef QUORVEX_API
#if defined(QUORVEX_STATIC)
#define QUORVEX_API
#elif defined(__GNUC__) && __GNUC__ >= 4
#define QUORVEX_API __attribute__((visibility("default")))
#else
#define QUORVEX_API
#endif
#endif

#endif
