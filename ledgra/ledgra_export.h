/*
 * Ledgra's export marker: LEDGRA_API stands before every public declaration of the installed
 * headers. The library is built with hidden visibility, so these declarations are all that the
 * shared library exports; a program that uses the shared library sees them with default
 * visibility too. A program that links the static archive into a shared object of its own and
 * wants none of them exported defines LEDGRA_STATIC (or LEDGRA_API itself, empty) first.
 */
#ifndef LEDGRA_LEDGRA_EXPORT_H
#define LEDGRA_LEDGRA_EXPORT_H

#ifndef LEDGRA_API
#if defined(LEDGRA_STATIC)
#define LEDGRA_API
#elif defined(__GNUC__) && __GNUC__ >= 4
#define LEDGRA_API __attribute__((visibility("default")))
#else
#define LEDGRA_API
#endif
#endif

#endif
