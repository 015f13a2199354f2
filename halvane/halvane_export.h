/*
 * Halvane's export marker: HV2_API stands before every public declaration of the installed
 * headers. The library is built with hidden visibility, so these declarations are all that the
 * shared library exports; a program that uses the shared library sees them with default
 * visibility too. A program that links the static archive into a shared object of its own and
 * wants none of them exported defines HV2_STATIC (or HV2_API itself, empty) first.
 */
#ifndef HALVANE_HALVANE_EXPORT_H
#define HALVANE_HALVANE_EXPORT_H

#ifndef HV2_API
#if defined(HV2_STATIC)
#define HV2_API
#elif defined(__GNUC__) && __GNUC__ >= 4
#define HV2_API __attribute__((visibility("default")))
#else
#define HV2_API
#endif
#endif

#endif
