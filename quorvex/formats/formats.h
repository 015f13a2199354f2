/*
 * Quorvex public interface: vector file formats.
 *
 * Shapefile (.shp/.shx/.dbf) and stand-alone DBF readers and writers, the typed values of a
 * DBF record, character-set conversion over iconv, MD5 digests and the kind of a BLOB.
 *
 * File objects are made by an alloc function, made valid by an open function (on failure the
 * object stays invalid and LastError says why), and released by the free function, which
 * also closes their files and converter. Text crosses this interface in UTF-8.
 */
#ifndef QUORVEX_FORMATS_H
#define QUORVEX_FORMATS_H

#include "quorvex/quorvex_export.h"
#include <stdio.h>

#include "quorvex/geometry/geometry.h"
#include "quorvex/runtime/charset.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Typed values, fields and records ---- */

#define VESK_NULL_VALUE 0
#define VESK_TEXT_VALUE 1
#define VESK_INT_VALUE 2
#define VESK_DOUBLE_VALUE 3
/* A text field whose bytes are not valid in the file's charset: Text holds the field's own
 * bytes (trailing blanks removed, NUL-terminated after them) and Integer their count. */
#define VESK_BLOB_VALUE 4

typedef struct veskValueStruct {
  short Kind;        /* VESK_NULL_VALUE .. VESK_BLOB_VALUE */
  char *Text;        /* owned UTF-8 copy for VESK_TEXT_VALUE, the raw bytes for VESK_BLOB_VALUE */
  long long Integer; /* for VESK_INT_VALUE; the byte count for VESK_BLOB_VALUE */
  double Real;       /* for VESK_DOUBLE_VALUE */
} veskValue;
typedef veskValue *veskValuePtr;

typedef struct veskDbfFieldStruct {
  char *Name; /* owned UTF-8 copy */
  char Type;  /* 'C', 'N', 'F', 'L' or 'D' */
  int Offset; /* from the first byte after the deletion flag */
  unsigned char Length;
  unsigned char Decimals;
  veskValue *Value; /* owned; NULL until a record is read or set */
  struct veskDbfFieldStruct *Next;
} veskDbfField;
typedef veskDbfField *veskDbfFieldPtr;

typedef struct veskDbfListStruct {
  int RowId;              /* 0-based number of the record last read */
  veskGeomColl *Geometry; /* owned geometry of the current shapefile record, or NULL */
  veskDbfField *First;
  veskDbfField *Last;
} veskDbfList;
typedef veskDbfList *veskDbfListPtr;

QUORVEX_API void veskFreeValue(veskValue *value);
QUORVEX_API void veskSetNullValue(veskDbfField *field);
QUORVEX_API void veskSetIntValue(veskDbfField *field, long long value);
QUORVEX_API void veskSetDoubleValue(veskDbfField *field, double value);
QUORVEX_API void veskSetStrValue(veskDbfField *field, const char *text);
QUORVEX_API veskValue *veskCloneValue(const veskValue *value);

QUORVEX_API veskDbfField *veskAllocDbfField(const char *name, unsigned char type, int offset, unsigned char length,
                                            unsigned char decimals);
QUORVEX_API void veskFreeDbfField(veskDbfField *field);
QUORVEX_API veskDbfField *veskCloneDbfField(const veskDbfField *field);

QUORVEX_API veskDbfList *veskAllocDbfList(void);
QUORVEX_API void veskFreeDbfList(veskDbfList *list);
QUORVEX_API veskDbfField *veskAddDbfField(veskDbfList *list, const char *name, unsigned char type, int offset,
                                          unsigned char length, unsigned char decimals);
QUORVEX_API int veskIsValidDbfList(const veskDbfList *list);
QUORVEX_API void veskResetDbfEntity(veskDbfList *list);
QUORVEX_API veskDbfList *veskCloneDbfEntity(const veskDbfList *list);

/* ---- Shapefiles ---- */

typedef struct veskShapefileStruct {
  int ByteOrder;       /* host byte order for the byte-order helpers */
  int Valid;           /* 1 after a successful open */
  int ReadOnly;        /* 1 after a read open, 0 after a write open */
  char *BasePath;      /* path without extension */
  FILE *IndexFile;     /* .shx */
  FILE *GeometryFile;  /* .shp */
  FILE *AttributeFile; /* .dbf */
  int ShapeType;       /* -1 at allocation */
  veskDbfList *Fields; /* current record: geometry and values */
  unsigned char *RecordBuffer;
  int DbfHeaderLength;
  int DbfRecordLength;
  int DbfSize;        /* writer: the .dbf header length */
  int DbfRecordCount; /* writer: entities written */
  unsigned char *GeomBuffer;
  int GeomBufferSize;
  int ShpLength; /* writer: .shp length in 16-bit words */
  int ShxLength; /* writer: .shx length in 16-bit words */
  double MinX;
  double MinY;
  double MaxX;
  double MaxY;
  void *Converter;    /* iconv_t, owned */
  char *LastError;    /* owned, or NULL */
  int EffectiveClass; /* geometry class given to the records' geometries */
  int EffectiveDims;  /* dimension model of the records' geometries */
} veskShapefile;
typedef veskShapefile *veskShapefilePtr;

QUORVEX_API veskShapefile *veskAllocShapefile(void);
QUORVEX_API void veskFreeShapefile(veskShapefile *shp);
QUORVEX_API void veskOpenShpRead(veskShapefile *shp, const char *path, const char *charset_from,
                                 const char *charset_to);
/* 1 and the record in shp->Fields; 0 at the end (LastError NULL) or on failure (LastError set). */
QUORVEX_API int veskReadShpEntity(veskShapefile *shp, int current_row, int srid);
/* Sets EffectiveClass and EffectiveDims from one pass over every record. */
QUORVEX_API void veskShpAnalyze(veskShapefile *shp);

/* A successful open takes list over (after a failed one it stays the caller's). A write failure of any file (full disk) makes the entity fail,
 * sets LastError and clears Valid: later entities and the final headers are refused, so the
 * files keep their placeholder headers and never read as complete. */
QUORVEX_API void veskOpenShpWrite(veskShapefile *shp, const char *path, int shape, veskDbfList *list,
                                  const char *charset_from, const char *charset_to);
QUORVEX_API int veskWriteShpEntity(veskShapefile *shp, veskDbfList *entity);
QUORVEX_API void veskFlushShpHeaders(veskShapefile *shp);

/* ---- Stand-alone DBF tables ---- */

typedef struct veskDbfStruct {
  int ByteOrder;
  int Valid;
  char *Path;
  FILE *File;
  veskDbfList *Fields;
  unsigned char *RecordBuffer;
  int DbfHeaderLength;
  int DbfRecordLength;
  int DbfSize;
  int DbfRecordCount;
  void *Converter; /* iconv_t, owned */
  char *LastError;
} veskDbf;
typedef veskDbf *veskDbfPtr;

QUORVEX_API veskDbf *veskAllocDbf(void);
QUORVEX_API void veskFreeDbf(veskDbf *dbf);
QUORVEX_API void veskOpenDbfRead(veskDbf *dbf, const char *path, const char *charset_from, const char *charset_to);
/* 1 (and *deleted 1 for a deleted record), or 0 at the end (LastError NULL) or on failure. */
QUORVEX_API int veskReadDbfEntity(veskDbf *dbf, int current_row, int *deleted);
/* The caller stores the field list in dbf->Fields first. Write failures behave as for the
 * shapefile writer. */
QUORVEX_API void veskOpenDbfWrite(veskDbf *dbf, const char *path, const char *charset_from, const char *charset_to);
QUORVEX_API int veskWriteDbfEntity(veskDbf *dbf, veskDbfList *entity);
QUORVEX_API void veskFlushDbfHeader(veskDbf *dbf);

/* ---- MD5 ---- */

typedef struct veskMD5ChecksumStruct veskMD5Checksum;
QUORVEX_API veskMD5Checksum *veskCreateMD5Checksum(void);
QUORVEX_API void veskUpdateMD5Checksum(veskMD5Checksum *md5, const unsigned char *blob, int blob_len);
/* 32 lower-case hex digits, freed with free(); the context starts again empty. */
QUORVEX_API char *veskFinalizeMD5Checksum(veskMD5Checksum *md5);
QUORVEX_API void veskFreeMD5Checksum(veskMD5Checksum *md5);

/* ---- EXIF tags of a JPEG BLOB ---- */

typedef struct veskExifTagStruct {
  char Gps;
  unsigned short TagId;
  unsigned short Type;
  unsigned short Count;
  unsigned char TagOffset[4];
  unsigned char *ByteValue;
  char *StringValue;
  unsigned short *ShortValues;
  unsigned int *LongValues;
  unsigned int *LongRationals1;
  unsigned int *LongRationals2;
  short *SignedShortValues;
  int *SignedLongValues;
  int *SignedLongRationals1;
  int *SignedLongRationals2;
  float *FloatValues;
  double *DoubleValues;
  struct veskExifTagStruct *Next;
} veskExifTag;
typedef veskExifTag *veskExifTagPtr;

typedef struct veskExifTagListStruct {
  veskExifTag *First;
  veskExifTag *Last;
  int NumTags;
  veskExifTag **TagsArray;
} veskExifTagList;
typedef veskExifTagList *veskExifTagListPtr;

QUORVEX_API veskExifTagList *veskGetExifTags(const unsigned char *blob, int size);
QUORVEX_API void veskExifTagsFree(veskExifTagList *list);
QUORVEX_API int veskGetExifTagsCount(const veskExifTagList *list);
QUORVEX_API veskExifTag *veskGetExifTagByPos(const veskExifTagList *list, int pos);
QUORVEX_API veskExifTag *veskGetExifTagById(const veskExifTagList *list, unsigned short id);
QUORVEX_API veskExifTag *veskGetExifGpsTagById(const veskExifTagList *list, unsigned short id);
/* Name compared without regard to ASCII case; "UNKNOWN" finds the first unnamed tag. */
QUORVEX_API veskExifTag *veskGetExifTagByName(const veskExifTagList *list, const char *name);
QUORVEX_API unsigned short veskExifTagGetId(const veskExifTag *tag);
QUORVEX_API int veskIsExifGpsTag(const veskExifTag *tag);
QUORVEX_API unsigned short veskExifTagGetValueType(const veskExifTag *tag);
QUORVEX_API unsigned short veskExifTagGetNumValues(const veskExifTag *tag);
/* Texts longer than len - 1 bytes are cut to len - 1 and terminated; len must be at least 1. */
QUORVEX_API void veskExifTagGetName(const veskExifTag *tag, char *str, int len);
/* Typed getters: *ok 1 and the value, or *ok 0 and 0 for another type or an index out of range
 * (and, for the rational values, a zero denominator). */
QUORVEX_API unsigned char veskExifTagGetByteValue(const veskExifTag *tag, int n, int *ok);
QUORVEX_API unsigned short veskExifTagGetShortValue(const veskExifTag *tag, int n, int *ok);
QUORVEX_API unsigned int veskExifTagGetLongValue(const veskExifTag *tag, int n, int *ok);
QUORVEX_API unsigned int veskExifTagGetRational1Value(const veskExifTag *tag, int n, int *ok);
QUORVEX_API unsigned int veskExifTagGetRational2Value(const veskExifTag *tag, int n, int *ok);
QUORVEX_API double veskExifTagGetRationalValue(const veskExifTag *tag, int n, int *ok);
QUORVEX_API short veskExifTagGetSignedShortValue(const veskExifTag *tag, int n, int *ok);
QUORVEX_API int veskExifTagGetSignedLongValue(const veskExifTag *tag, int n, int *ok);
QUORVEX_API int veskExifTagGetSignedRational1Value(const veskExifTag *tag, int n, int *ok);
QUORVEX_API int veskExifTagGetSignedRational2Value(const veskExifTag *tag, int n, int *ok);
QUORVEX_API double veskExifTagGetSignedRationalValue(const veskExifTag *tag, int n, int *ok);
QUORVEX_API float veskExifTagGetFloatValue(const veskExifTag *tag, int n, int *ok);
QUORVEX_API double veskExifTagGetDoubleValue(const veskExifTag *tag, int n, int *ok);
QUORVEX_API void veskExifTagGetStringValue(const veskExifTag *tag, char *str, int len, int *ok);
QUORVEX_API void veskExifTagGetHumanReadable(const veskExifTag *tag, char *str, int len, int *ok);
/* 1 and the position in decimal degrees (longitude first), or 0 and nothing set. */
QUORVEX_API int veskGetGpsCoords(const unsigned char *blob, int size, double *longitude, double *latitude);
/* 1 and the position as text, or 0 and an empty text. */
QUORVEX_API int veskGetGpsLatLong(const unsigned char *blob, int size, char *latlong, int len);

/* ---- DXF drawings ---- */

/* Writer state on a file the caller opens and closes; it may live on the caller's stack. */
typedef struct veskDxfWriterStruct {
  FILE *Out;
  int Precision; /* decimals of every real, 0 to 10 */
  int Version;   /* 1000 */
  int Count;     /* POINT, TEXT and POLYLINE entities written */
  int Error;     /* set at set-up when the version or the file is unusable */
  /* Where the drawing stands, kept by the writer: the next handle to give, the section open
   * (0 none, 1 TABLES, 2 ENTITIES) and whether its LAYER table is open. */
  unsigned long long NextHandle;
  int Section;
  int LayerTableOpen;
} veskDxfWriter;
typedef veskDxfWriter *veskDxfWriterPtr;

/* 0 only for a NULL writer; an unknown version or a NULL file leave it in error (1 still). */
QUORVEX_API int veskDxfWriterInit(veskDxfWriter *dxf, FILE *out, int precision, int version);
/* The writers return 1, or 0 without writing for a NULL writer, one in error or without file. */
QUORVEX_API int veskDxfWriteHeader(veskDxfWriter *dxf, double minx, double miny, double minz, double maxx, double maxy,
                                   double maxz);
QUORVEX_API int veskDxfWriteTables(veskDxfWriter *dxf);
QUORVEX_API int veskDxfWriteLayer(veskDxfWriter *dxf, const char *layer_name);
QUORVEX_API int veskDxfWriteEndSection(veskDxfWriter *dxf);
QUORVEX_API int veskDxfWriteEntities(veskDxfWriter *dxf);
QUORVEX_API int veskDxfWriteFooter(veskDxfWriter *dxf);
QUORVEX_API int veskDxfWritePoint(veskDxfWriter *dxf, const char *layer_name, double x, double y, double z);
QUORVEX_API int veskDxfWriteText(veskDxfWriter *dxf, const char *layer_name, double x, double y, double z,
                                 const char *label, double text_height, double text_rotation);
QUORVEX_API int veskDxfWriteLine(veskDxfWriter *dxf, const char *layer_name, const veskLinestring *line);
/* A closed polyline of every vertex but the closing one. */
QUORVEX_API int veskDxfWriteRing(veskDxfWriter *dxf, const char *layer_name, const veskRing *ring);
/* Points (TEXT when label is not NULL), then linestrings, then every ring of every polygon. */
QUORVEX_API int veskDxfWriteGeometry(veskDxfWriter *dxf, const char *layer_name, const char *label, double text_height,
                                     double text_rotation, const veskGeomColl *geom);

struct sqlite3;
/* Writes the rows of sql as a whole drawing: each row's geometry (a geometry BLOB) on the
 * layer its layer column names, points as TEXT when a label is given. Column names match
 * without regard to case; label, height and rotation columns and the filter geometry (bound
 * to every parameter) are optional. The writer's entity count, or 0 on failure. */
QUORVEX_API int veskExportDxf(veskDxfWriter *dxf, struct sqlite3 *db, const char *sql, const char *layer_col_name,
                              const char *geom_col_name, const char *label_col_name, const char *text_height_col_name,
                              const char *text_rotation_col_name, const veskGeomColl *geom);

/* ---- BLOB kinds ---- */

#define VESK_BLOB_UNKNOWN 0
#define VESK_BLOB_GIF 1
#define VESK_BLOB_PNG 2
#define VESK_BLOB_JPEG 3
#define VESK_BLOB_EXIF 4
#define VESK_BLOB_EXIF_GPS 5
#define VESK_BLOB_ZIP 6
#define VESK_BLOB_PDF 7
#define VESK_BLOB_GEOMETRY 8
#define VESK_BLOB_TIFF 9
#define VESK_BLOB_WEBP 10
#define VESK_BLOB_XML 11
#define VESK_BLOB_GPB 12
typedef int veskBlobType;

QUORVEX_API veskBlobType veskGuessBlobType(const unsigned char *blob, int size);

#ifdef __cplusplus
}
#endif

#endif
