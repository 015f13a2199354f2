/* Ledgra: a reader of .xls workbooks. The public C interface. */
#ifndef LEDGRA_LEDGRA_H
#define LEDGRA_LEDGRA_H

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif
