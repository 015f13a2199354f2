// Command-line probe for the peer checks: dumps what the readers read as JSON lines, writes
// shapefiles and DBF tables from a fixed scenario, and digests files.
//   formats_probe read-shp <base> [charset] [analyze]
//   formats_probe read-dbf <path> [charset]
//   formats_probe write-shp <base> <class>
//   formats_probe write-dbf <path>
//   formats_probe write-text-dbf|write-text-shp <path> <charset> <length> <text>...
//   formats_probe write-date-dbf|write-date-shp <path> <value>   (one record; <NULL> for NULL)
//   formats_probe md5 <file> <piece size>
//   formats_probe write-dxf <path>
//   formats_probe exif <file>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "quorvex/formats/formats.h"
#include "quorvex/geometry/geometry_ops.h"

namespace {

// to_chars without a format gives the shortest text that reads back as the same double, with a
// point in every locale: 0.1 is printed as 0.1. For a double that needs at most 24 characters, so
// the buffer cannot run out.
std::string num(double v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof(buf), v);
  return std::string(buf, r.ptr);
}

std::string quoted(const char *s) {
  std::string out = "\"";
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(s); *p; p++) {
    if (*p == '"' || *p == '\\') {
      out += '\\';
      out += static_cast<char>(*p);
    } else if (*p < 0x20) {
      char b[8];
      std::snprintf(b, sizeof(b), "\\u%04x", *p);
      out += b;
    } else {
      out += static_cast<char>(*p);
    }
  }
  return out + "\"";
}

// The array holds the vertices one after another with k numbers each, so vertex i starts at c[i *
// k]. Both three-number models print alike, and the dims of the geometry tell whether the third is
// Z or M. With n = 0 the result is [].
std::string coords(int dims, const double *c, int n) {
  const int k = (dims == VESK_XYZM) ? 4 : (dims == VESK_XY ? 2 : 3);
  std::string out = "[";
  for (int i = 0; i < n; i++) {
    if (i) out += ",";
    out += "[";
    for (int j = 0; j < k; j++) out += (j ? "," : "") + num(c[i * k + j]);
    out += "]";
  }
  return out + "]";
}

// Points are printed with all four numbers whatever the dimension model; lines and rings only with
// those the model has. A row without a geometry gives null.
std::string geometry(const veskGeomColl *g) {
  if (g == nullptr) return "null";
  std::string out = "{\"declared\":" + std::to_string(g->DeclaredType) +
                    ",\"dims\":" + std::to_string(g->DimensionModel) + ",\"srid\":" + std::to_string(g->Srid) +
                    ",\"points\":[";
  for (const veskPoint *p = g->FirstPoint; p; p = p->Next) {
    if (p != g->FirstPoint) out += ",";
    out += "[" + num(p->X) + "," + num(p->Y) + "," + num(p->Z) + "," + num(p->M) + "]";
  }
  out += "],\"lines\":[";
  for (const veskLinestring *l = g->FirstLinestring; l; l = l->Next) {
    if (l != g->FirstLinestring) out += ",";
    out += coords(l->DimensionModel, l->Coords, l->Points);
  }
  out += "],\"polygons\":[";
  for (const veskPolygon *p = g->FirstPolygon; p; p = p->Next) {
    if (p != g->FirstPolygon) out += ",";
    // A polygon is a list of rings, the exterior first and then the holes in their stored order.
    out += "[" + coords(p->Exterior->DimensionModel, p->Exterior->Coords, p->Exterior->Points);
    for (int i = 0; i < p->NumInteriors; i++)
      out += "," + coords(p->Interiors[i].DimensionModel, p->Interiors[i].Coords, p->Interiors[i].Points);
    out += "]";
  }
  return out + "]}";
}

std::string values(const veskDbfList *list) {
  std::string out = "{";
  for (const veskDbfField *f = list->First; f; f = f->Next) {
    if (f != list->First) out += ",";
    out += quoted(f->Name) + ":";
    const veskValue *v = f->Value;
    if (v == nullptr)
      out += "\"<none>\"";
    else if (v->Kind == VESK_INT_VALUE)
      out += std::to_string(v->Integer);
    else if (v->Kind == VESK_DOUBLE_VALUE)
      out += num(v->Real);
    else if (v->Kind == VESK_TEXT_VALUE)
      out += quoted(v->Text);
    else
      out += "null";
  }
  return out + "}";
}

// Each field becomes a list of name, type letter, offset, length and decimals, in the order of the
// table.
std::string fields(const veskDbfList *list) {
  std::string out = "[";
  for (const veskDbfField *f = list->First; f; f = f->Next) {
    if (f != list->First) out += ",";
    out += "[" + quoted(f->Name) + ",\"" + std::string(1, f->Type) + "\"," + std::to_string(f->Offset) + "," +
           std::to_string(f->Length) + "," + std::to_string(f->Decimals) + "]";
  }
  return out + "]";
}

// A failed open is a result like any other: it is printed as a JSON line and the exit code stays
// 0, so the peer check can compare errors too.
int readShp(const char *base, const char *charset, bool analyze) {
  veskShapefile *shp = veskAllocShapefile();
  veskOpenShpRead(shp, base, charset, "UTF-8");
  if (!shp->Valid) {
    // The message belongs to the shapefile, so it is printed before the free.
    std::printf("{\"error\":%s}\n", quoted(shp->LastError ? shp->LastError : "").c_str());
    veskFreeShapefile(shp);
    return 0;
  }
  // This comes before the first line is printed, so that the class and dims shown are those after
  // the analysis.
  if (analyze) veskShpAnalyze(shp);
  std::printf("{\"shape\":%d,\"class\":%d,\"dims\":%d,\"fields\":%s}\n", shp->ShapeType, shp->EffectiveClass,
              shp->EffectiveDims, fields(shp->Fields).c_str());
  int n = 0;
  // The reader returns 0 at the end as well as on a failure. The closing line tells them apart by
  // its error, and its count n is the number of rows read until then.
  while (veskReadShpEntity(shp, n, 4326)) {
    std::printf("{\"row\":%d,\"geometry\":%s,\"values\":%s}\n", shp->Fields->RowId,
                geometry(shp->Fields->Geometry).c_str(), values(shp->Fields).c_str());
    n++;
  }
  std::printf("{\"end\":%d,\"error\":%s}\n", n, shp->LastError ? quoted(shp->LastError).c_str() : "null");
  veskFreeShapefile(shp);
  return 0;
}

int readDbf(const char *path, const char *charset) {
  veskDbf *dbf = veskAllocDbf();
  veskOpenDbfRead(dbf, path, charset, "UTF-8");
  if (!dbf->Valid) {
    std::printf("{\"error\":%s}\n", quoted(dbf->LastError ? dbf->LastError : "").c_str());
    veskFreeDbf(dbf);
    return 0;
  }
  std::printf("{\"fields\":%s}\n", fields(dbf->Fields).c_str());
  int n = 0, deleted = 0;
  // Deleted records are printed as well, with their flag, so n stays equal to the record's
  // position in the file.
  while (veskReadDbfEntity(dbf, n, &deleted)) {
    std::printf("{\"row\":%d,\"deleted\":%d,\"values\":%s}\n", n, deleted, values(dbf->Fields).c_str());
    n++;
  }
  std::printf("{\"end\":%d,\"error\":%s}\n", n, dbf->LastError ? quoted(dbf->LastError).c_str() : "null");
  veskFreeDbf(dbf);
  return 0;
}

// The attribute columns of the written scenario.
veskDbfList *scenarioFields() {
  // Each offset is the sum of the lengths before it: 0, 10, 18, 30, 31, 39, 43. The last two names
  // agree in their first ten characters, "a_very_lon", and ten is all a DBF field name can hold,
  // so the writer has to tell them apart.
  veskDbfList *list = veskAllocDbfList();
  veskAddDbfField(list, "name", 'C', 0, 10, 0);
  veskAddDbfField(list, "count", 'N', 10, 8, 0);
  veskAddDbfField(list, "value", 'N', 18, 12, 3);
  veskAddDbfField(list, "flag", 'L', 30, 1, 0);
  veskAddDbfField(list, "day", 'D', 31, 8, 0);
  veskAddDbfField(list, "a_very_long_name", 'N', 39, 4, 0);
  veskAddDbfField(list, "a_very_long_other", 'N', 43, 4, 0);
  return list;
}

// Walks the list in the order of scenarioFields, so a new column there needs a step here. The row
// i runs from 0 to 2.
void fillValues(veskDbfList *list, int i) {
  static const char *kNames[] = {"alpha", "b\xc3\xa9ta", "a text longer than ten"};
  veskDbfField *f = list->First;
  // The third text exceeds the ten bytes of its field. The second takes five bytes in UTF-8 but
  // four in CP1252, the charset of the output.
  veskSetStrValue(f, kNames[i % 3]);
  f = f->Next;
  veskSetIntValue(f, i == 1 ? -12345 : 100 * i);
  f = f->Next;
  // More decimals than the three the field keeps, so the writer has to round or cut.
  veskSetDoubleValue(f, 3.14159 * (i + 1));
  f = f->Next;
  // The flag runs through 0, 1 and NULL.
  if (i == 2)
    veskSetNullValue(f);
  else
    veskSetIntValue(f, i % 2);
  f = f->Next;
  // Row 0 has a real leap day, the others a text that is no date.
  veskSetStrValue(f, i == 0 ? "20240229" : "bad");
  f = f->Next;
  veskSetIntValue(f, i);
  f = f->Next;
  veskSetIntValue(f, 10 + i);
}

// The class is a base type plus a thousands digit for the dimensions: 3006 splits into 6, a
// multipolygon, and 3 for XYZM. A base other than 1, 2, 4 and 5 ends in the polygon branch, and a
// family other than 1 to 3 gives plain XY.
veskGeomColl *scenarioGeometry(int cls, int i) {
  const int base = cls % 1000, family = cls / 1000;
  veskGeomColl *g = family == 1   ? veskAllocGeomCollXYZ()
                    : family == 2 ? veskAllocGeomCollXYM()
                    : family == 3 ? veskAllocGeomCollXYZM()
                                  : veskAllocGeomColl();
  // Moves each entity by 100, more than the largest shape is wide, so that a geometry attached to
  // the wrong row is seen at once.
  const double o = 100.0 * i;
  // Points have one function per dimension model. The numbers the model has no place for are
  // dropped here.
  auto point = [&](double x, double y, double z, double m) {
    switch (g->DimensionModel) {
      case VESK_XYZ: veskAddPointToGeomCollXYZ(g, x, y, z); break;
      case VESK_XYM: veskAddPointToGeomCollXYM(g, x, y, m); break;
      case VESK_XYZM: veskAddPointToGeomCollXYZM(g, x, y, z, m); break;
      default: veskAddPointToGeomColl(g, x, y);
    }
  };
  if (base == 1 || base == 4) {
    point(o + 1, o + 2, 3, 4);
    if (base == 4) point(o + 5, o + 6, 7, 8);
  } else if (base == 2 || base == 5) {
    veskLinestring *l = veskAddLinestringToGeomColl(g, 3);
    // The vertices are (0,0), (1,1) and (2,4) from the offset, with Z growing by 1.5 and M by 2.5,
    // so no two vertices or measures are alike.
    for (int v = 0; v < 3; v++) veskLineSetPoint(l, v, o + v, o + v * v, v * 1.5, v * 2.5);
    if (base == 5) {
      l = veskAddLinestringToGeomColl(g, 2);
      veskLineSetPoint(l, 0, o - 1, o - 1, 9, 9);
      veskLineSetPoint(l, 1, o - 2, o - 3, 8, 8);
    }
  } else {
    // A counter-clockwise exterior with a clockwise hole: the writer turns both around.
    veskPolygon *p = veskAddPolygonToGeomColl(g, 5, 1);
    const double ext[5][2] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}};
    // Z and M follow the vertex number, so the ring closes in X and Y only: the first vertex has Z
    // 0 and M 10, the last Z 4 and M 14.
    for (int v = 0; v < 5; v++) veskRingSetPoint(p->Exterior, v, o + ext[v][0], o + ext[v][1], v, v + 10);
    veskRing *h = veskAddInteriorRing(p, 0, 5);
    const double hole[5][2] = {{2, 2}, {2, 4}, {4, 4}, {4, 2}, {2, 2}};
    for (int v = 0; v < 5; v++) veskRingSetPoint(h, v, o + hole[v][0], o + hole[v][1], 1, 2);
    if (base == 6) {
      p = veskAddPolygonToGeomColl(g, 4, 0);
      // This ring already runs clockwise, unlike the first exterior, so both starting directions
      // are covered.
      const double tri[4][2] = {{50, 50}, {50, 60}, {60, 50}, {50, 50}};
      for (int v = 0; v < 4; v++) veskRingSetPoint(p->Exterior, v, o + tri[v][0], o + tri[v][1], 0, 0);
    }
  }
  return g;
}

int writeShp(const char *base, int cls) {
  veskShapefile *shp = veskAllocShapefile();
  // The new field list goes straight to the shapefile, and from here on it is used only through
  // shp->Fields.
  veskOpenShpWrite(shp, base, cls, scenarioFields(), "UTF-8", "CP1252");
  if (!shp->Valid) {
    std::fprintf(stderr, "open: %s\n", shp->LastError);
    veskFreeShapefile(shp);
    return 1;
  }
  // Three full entities, then one with a null geometry that repeats the attributes of row 0, as 3
  // % 3 is 0.
  for (int i = 0; i < 4; i++) {
    fillValues(shp->Fields, i % 3);
    shp->Fields->Geometry = i == 3 ? nullptr : scenarioGeometry(cls, i);
    // A refused entity is reported on stderr and the loop goes on, so the remaining rows are still
    // written.
    if (!veskWriteShpEntity(shp, shp->Fields)) std::fprintf(stderr, "entity %d: %s\n", i, shp->LastError);
    // The next round assigns a new Geometry, so the entity is reset first.
    veskResetDbfEntity(shp->Fields);
  }
  // The headers hold the length and the extent of the files, which are known only after the last
  // entity.
  veskFlushShpHeaders(shp);
  veskFreeShapefile(shp);
  return 0;
}

int writeDbf(const char *path) {
  veskDbf *dbf = veskAllocDbf();
  // The open call takes no field list; it finds the columns in dbf->Fields, which must be set
  // before it.
  dbf->Fields = scenarioFields();
  veskOpenDbfWrite(dbf, path, "UTF-8", "CP1252");
  if (!dbf->Valid) {
    std::fprintf(stderr, "open: %s\n", dbf->LastError);
    veskFreeDbf(dbf);
    return 1;
  }
  for (int i = 0; i < 3; i++) {
    // Every field gets a value or NULL in each round, so nothing of the previous record remains.
    fillValues(dbf->Fields, i);
    if (!veskWriteDbfEntity(dbf, dbf->Fields)) std::fprintf(stderr, "record %d: %s\n", i, dbf->LastError);
  }
  // The header of a DBF holds the number of records, so it is completed after the last one.
  veskFlushDbfHeader(dbf);
  veskFreeDbf(dbf);
  return 0;
}

// Every field type in one table, in the character set asked for: rows of the given texts
// (UTF-8) with numbers that follow from the row, then a row of NULLs. As a shapefile of points
// too when `shapefile` is set (the path is then the base path).
veskDbfList *typedFields() {
  // The offsets are running sums again, up to 59 + 8 = 67 bytes of field data. Beside the types of
  // the other scenario there is an F column.
  veskDbfList *list = veskAllocDbfList();
  veskAddDbfField(list, "text", 'C', 0, 24, 0);
  veskAddDbfField(list, "whole", 'N', 24, 10, 0);
  veskAddDbfField(list, "real", 'N', 34, 12, 3);
  veskAddDbfField(list, "float", 'F', 46, 12, 4);
  veskAddDbfField(list, "flag", 'L', 58, 1, 0);
  veskAddDbfField(list, "day", 'D', 59, 8, 0);
  return list;
}

void fillTyped(veskDbfList *list, int i, const char *text) {
  veskDbfField *f = list->First;
  // No text means a row in which every column is NULL.
  if (text == nullptr) {
    for (; f != nullptr; f = f->Next) veskSetNullValue(f);
    return;
  }
  veskSetStrValue(f, text);
  f = f->Next;
  // Even rows give small positive numbers, odd rows negative ones: row 0 has 42, row 1 has
  // -1234568. The real column follows with -0.5 and 999.625, which its three decimals hold
  // exactly.
  veskSetIntValue(f, i % 2 ? -1234567 - i : 42 + i);
  f = f->Next;
  veskSetDoubleValue(f, -0.5 + 1000.125 * i);
  f = f->Next;
  veskSetDoubleValue(f, 1.5 + 0.25 * i);
  f = f->Next;
  veskSetIntValue(f, i % 2);
  f = f->Next;
  veskSetStrValue(f, "20240229");
}

// One record of a date field and a text field beside it, the date given as a text value (or
// NULL for "<NULL>").
int writeDate(const char *path, bool shapefile, const char *value) {
  veskDbfList *list = veskAllocDbfList();
  veskAddDbfField(list, "day", 'D', 0, 8, 0);
  // "next" fills its four bytes completely, so a date that took more or less than its eight would
  // show in this column.
  veskAddDbfField(list, "after", 'C', 8, 4, 0);
  // Shared by both branches, so that the shapefile and the plain table get the same record.
  const auto fill = [value](veskDbfList *fields) {
    if (std::strcmp(value, "<NULL>") == 0)
      veskSetNullValue(fields->First);
    else
      veskSetStrValue(fields->First, value);
    veskSetStrValue(fields->Last, "next");
  };
  if (shapefile) {
    veskShapefile *shp = veskAllocShapefile();
    veskOpenShpWrite(shp, path, VESK_POINT, list, "UTF-8", "UTF-8");
    int rc = shp->Valid ? 0 : 1;
    if (rc == 0) {
      fill(shp->Fields);
      shp->Fields->Geometry = veskAllocGeomColl();
      veskAddPointToGeomColl(shp->Fields->Geometry, 1, 2);
      if (!veskWriteShpEntity(shp, shp->Fields)) rc = 1;
      veskFlushShpHeaders(shp);
    }
    // The message is read before the shapefile that holds it is freed.
    if (rc != 0) std::fprintf(stderr, "%s\n", shp->LastError ? shp->LastError : "?");
    veskFreeShapefile(shp);
    return rc;
  }
  veskDbf *dbf = veskAllocDbf();
  dbf->Fields = list;
  veskOpenDbfWrite(dbf, path, "UTF-8", "UTF-8");
  int rc = dbf->Valid ? 0 : 1;
  if (rc == 0) {
    fill(dbf->Fields);
    if (!veskWriteDbfEntity(dbf, dbf->Fields)) rc = 1;
    veskFlushDbfHeader(dbf);
  }
  if (rc != 0) std::fprintf(stderr, "%s\n", dbf->LastError ? dbf->LastError : "?");
  veskFreeDbf(dbf);
  return rc;
}

int writeTyped(const char *path, const char *charset, bool shapefile, int count, char **texts) {
  // LastError may be null, and a null pointer must not reach %s.
  const auto report = [](const char *what, const char *error) {
    std::fprintf(stderr, "%s: %s\n", what, error != nullptr ? error : "?");
    return 1;
  };
  if (shapefile) {
    veskShapefile *shp = veskAllocShapefile();
    veskOpenShpWrite(shp, path, VESK_POINT, typedFields(), "UTF-8", charset);
    if (!shp->Valid) {
      report("open", shp->LastError);
      veskFreeShapefile(shp);
      return 1;
    }
    // The loop runs once more than there are texts: the round i == count passes a null text and
    // writes the row of NULLs. Without texts this is the only row.
    for (int i = 0; i <= count; i++) {
      fillTyped(shp->Fields, i, i < count ? texts[i] : nullptr);
      shp->Fields->Geometry = veskAllocGeomColl();
      // Row i lies at (i, -i), so a point can be traced back to its record.
      veskAddPointToGeomColl(shp->Fields->Geometry, i, -i);
      if (!veskWriteShpEntity(shp, shp->Fields)) report("entity", shp->LastError);
      veskResetDbfEntity(shp->Fields);
    }
    veskFlushShpHeaders(shp);
    veskFreeShapefile(shp);
    return 0;
  }
  veskDbf *dbf = veskAllocDbf();
  dbf->Fields = typedFields();
  veskOpenDbfWrite(dbf, path, "UTF-8", charset);
  if (!dbf->Valid) {
    report("open", dbf->LastError);
    veskFreeDbf(dbf);
    return 1;
  }
  for (int i = 0; i <= count; i++) {
    // The plain table takes no geometry; apart from that its rows are the same as those of the
    // shapefile.
    fillTyped(dbf->Fields, i, i < count ? texts[i] : nullptr);
    if (!veskWriteDbfEntity(dbf, dbf->Fields)) report("record", dbf->LastError);
  }
  veskFlushDbfHeader(dbf);
  veskFreeDbf(dbf);
  return 0;
}

// One text field of the given length and a record number, one record per text, written as a
// shapefile of points (`shapefile`) or a stand-alone DBF table in the character set asked for.
int writeTexts(const char *path, const char *charset, bool shapefile, int length, int count, char **texts) {
  auto fields = [length] {
    veskDbfList *list = veskAllocDbfList();
    // The length must lie between 0 and 255: the cast keeps its low eight bits, while the offset
    // of the next field uses the whole number.
    veskAddDbfField(list, "text", 'C', 0, static_cast<unsigned char>(length), 0);
    veskAddDbfField(list, "n", 'N', length, 4, 0);
    return list;
  };
  // Grows by the number of characters fprintf printed, so only zero or not zero has a meaning.
  int failures = 0;
  if (shapefile) {
    veskShapefile *shp = veskAllocShapefile();
    veskOpenShpWrite(shp, path, VESK_POINT, fields(), "UTF-8", charset);
    // Valid is part of the condition, so after a failed open no record is tried and only the open
    // message below is printed.
    for (int i = 0; shp->Valid && i < count; i++) {
      veskSetStrValue(shp->Fields->First, texts[i]);
      veskSetIntValue(shp->Fields->Last, i);
      shp->Fields->Geometry = veskAllocGeomColl();
      veskAddPointToGeomColl(shp->Fields->Geometry, i, -i);
      if (!veskWriteShpEntity(shp, shp->Fields)) failures += std::fprintf(stderr, "entity: %s\n", shp->LastError);
      veskResetDbfEntity(shp->Fields);
    }
    if (!shp->Valid) failures += std::fprintf(stderr, "open: %s\n", shp->LastError);
    veskFlushShpHeaders(shp);
    veskFreeShapefile(shp);
    // Unlike writeTyped, one refused record is enough for exit code 1, though the other texts are
    // still written.
    return failures ? 1 : 0;
  }
  veskDbf *dbf = veskAllocDbf();
  dbf->Fields = fields();
  veskOpenDbfWrite(dbf, path, "UTF-8", charset);
  for (int i = 0; dbf->Valid && i < count; i++) {
    veskSetStrValue(dbf->Fields->First, texts[i]);
    veskSetIntValue(dbf->Fields->Last, i);
    if (!veskWriteDbfEntity(dbf, dbf->Fields)) failures += std::fprintf(stderr, "record: %s\n", dbf->LastError);
  }
  if (!dbf->Valid) failures += std::fprintf(stderr, "open: %s\n", dbf->LastError);
  veskFlushDbfHeader(dbf);
  veskFreeDbf(dbf);
  return failures ? 1 : 0;
}

// A whole drawing: two layers, a point, a label, a 3D line and a polygon with a hole.
int writeDxf(const char *path) {
  // Binary mode, so that the CR LF written by the library is not translated by the platform.
  std::FILE *f = std::fopen(path, "wb");
  if (f == nullptr) return 1;
  veskDxfWriter w;
  veskDxfWriterInit(&w, f, 4, 1000);
  veskDxfWriteHeader(&w, -1, -2, 0, 20, 30, 5);
  veskDxfWriteTables(&w);
  veskDxfWriteLayer(&w, "points");
  veskDxfWriteLayer(&w, "shapes");
  // Closes the tables; the layers have to be declared before this, and the entities need their own
  // section after it.
  veskDxfWriteEndSection(&w);
  veskDxfWriteEntities(&w);
  veskDxfWritePoint(&w, "points", 1.25, -2, 0);
  veskDxfWriteText(&w, "points", 3, 4, 0, "label 1", 2.5, 45);
  veskGeomColl *g = veskAllocGeomCollXYZ();
  veskLinestring *l = veskAddLinestringToGeomColl(g, 3);
  // The line climbs through (0,0,0), (1,2,0.5) and (2,4,1), which makes a lost or swapped Z
  // visible.
  for (int i = 0; i < 3; i++) veskLineSetPoint(l, i, i, 2 * i, 0.5 * i, 0);
  veskPolygon *p = veskAddPolygonToGeomColl(g, 5, 1);
  const double sq[5][2] = {{0, 0}, {0, 10}, {10, 10}, {10, 0}, {0, 0}};
  for (int i = 0; i < 5; i++) veskRingSetPoint(p->Exterior, i, sq[i][0], sq[i][1], 1, 0);
  veskRing *h = veskAddInteriorRing(p, 0, 4);
  const double tri[4][2] = {{2, 2}, {4, 2}, {2, 4}, {2, 2}};
  // The hole lies at Z 2 and the exterior at Z 1, so the rings differ in height as well.
  for (int i = 0; i < 4; i++) veskRingSetPoint(h, i, tri[i][0], tri[i][1], 2, 0);
  veskDxfWriteGeometry(&w, "shapes", nullptr, 1, 0, g);
  // Writing does not take over the geometry; it is freed here.
  veskFreeGeomColl(g);
  veskDxfWriteEndSection(&w);
  veskDxfWriteFooter(&w);
  std::fclose(f);
  return 0;
}

// Every tag as "name": value (a text, a number, or a list for several values), then the GPS
// position as the library computes it.
int exifFile(const char *path) {
  std::ifstream in(path, std::ios::binary);
  // The whole file is read into memory. A path that cannot be opened leaves data empty.
  std::vector<unsigned char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  veskExifTagList *list = veskGetExifTags(data.data(), static_cast<int>(data.size()));
  if (list == nullptr) {
    std::printf("null\n");
    return 0;
  }
  std::string out = "{";
  for (int i = 0; i < veskGetExifTagsCount(list); i++) {
    const veskExifTag *t = veskGetExifTagByPos(list, i);
    char name[128];
    veskExifTagGetName(t, name, sizeof(name));
    if (i) out += ",";
    out += quoted(name) + ":";
    int ok = 0;
    // Type 2 is ASCII and is printed as one string, whatever its count. The continue skips the
    // number code below.
    if (veskExifTagGetValueType(t) == 2) {
      char text[512];
      veskExifTagGetStringValue(t, text, sizeof(text), &ok);
      out += quoted(text);
      continue;
    }
    std::string values;
    const int n = veskExifTagGetNumValues(t);
    for (int k = 0; k < n; k++) {
      double v = 0;
      // The cases are the TIFF type codes, each with the getter for its type; 1, 6 and 7 are the
      // one-byte types. The 32-bit integers fit into a double without loss. A type outside the
      // list leaves v at 0.
      switch (veskExifTagGetValueType(t)) {
        case 1:
        case 6:
        case 7: v = veskExifTagGetByteValue(t, k, &ok); break;
        case 3: v = veskExifTagGetShortValue(t, k, &ok); break;
        case 4: v = veskExifTagGetLongValue(t, k, &ok); break;
        case 5: v = veskExifTagGetRationalValue(t, k, &ok); break;
        case 8: v = veskExifTagGetSignedShortValue(t, k, &ok); break;
        case 9: v = veskExifTagGetSignedLongValue(t, k, &ok); break;
        case 10: v = veskExifTagGetSignedRationalValue(t, k, &ok); break;
        case 11: v = veskExifTagGetFloatValue(t, k, &ok); break;
        case 12: v = veskExifTagGetDoubleValue(t, k, &ok); break;
        default: break;
      }
      values += (k ? "," : "") + num(v);
    }
    // A single value stands bare, several go into a list, and a tag without values gives [].
    out += n == 1 ? values : "[" + values + "]";
  }
  double x = 0, y = 0;
  // The position is added only when the library can compute one. The comma depends on whether a
  // tag was printed before it.
  if (veskGetGpsCoords(data.data(), static_cast<int>(data.size()), &x, &y))
    out += std::string(list->NumTags ? "," : "") + "\"longitude\":" + num(x) + ",\"latitude\":" + num(y);
  std::printf("%s}\n", out.c_str());
  veskExifTagsFree(list);
  return 0;
}

// Feeds the file to the checksum in pieces, so that runs with different sizes can show that the
// digest does not depend on the split. Ten bytes with a piece of 4 go in as 4, 4 and 2.
int md5File(const char *path, int piece) {
  std::ifstream in(path, std::ios::binary);
  std::vector<unsigned char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  veskMD5Checksum *ctx = veskCreateMD5Checksum();
  // A step of 0 would never advance, and a negative one would turn into a huge unsigned number.
  if (piece <= 0) piece = 1;
  for (std::size_t at = 0; at < data.size(); at += static_cast<std::size_t>(piece)) {
    const std::size_t n = std::min(data.size() - at, static_cast<std::size_t>(piece));
    veskUpdateMD5Checksum(ctx, data.data() + at, static_cast<int>(n));
  }
  char *hex = veskFinalizeMD5Checksum(ctx);
  std::printf("%s\n", hex);
  // The text is a malloc block handed to the caller, separate from the context, which has its own
  // free function.
  std::free(hex);
  veskFreeMD5Checksum(ctx);
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  // Each command needs at least a path. Exit code 2 stands for a wrong command line, 1 for a file
  // that could not be written.
  if (argc < 3) return 2;
  const std::string cmd = argv[1];
  // Any fifth argument turns the analysis on, whatever its text, so the charset has to be given
  // with it.
  if (cmd == "read-shp") return readShp(argv[2], argc > 3 ? argv[3] : "UTF-8", argc > 4);
  if (cmd == "read-dbf") return readDbf(argv[2], argc > 3 ? argv[3] : "UTF-8");
  if (cmd == "write-shp" && argc > 3) return writeShp(argv[2], std::atoi(argv[3]));
  if (cmd == "write-dbf") return writeDbf(argv[2]);
  // The texts start at argv[4]; there may be none, which leaves just the row of NULLs.
  if ((cmd == "write-typed-dbf" || cmd == "write-typed-shp") && argc > 3)
    return writeTyped(argv[2], argv[3], cmd == "write-typed-shp", argc - 4, argv + 4);
  // Here the length comes before the texts, so they start one place later, at argv[5].
  if ((cmd == "write-text-dbf" || cmd == "write-text-shp") && argc > 4)
    return writeTexts(argv[2], argv[3], cmd == "write-text-shp", std::atoi(argv[4]), argc - 5, argv + 5);
  if ((cmd == "write-date-dbf" || cmd == "write-date-shp") && argc > 3)
    return writeDate(argv[2], cmd == "write-date-shp", argv[3]);
  if (cmd == "write-dxf") return writeDxf(argv[2]);
  if (cmd == "exif") return exifFile(argv[2]);
  if (cmd == "md5" && argc > 3) return md5File(argv[2], std::atoi(argv[3]));
  // Also reached by a known command with too few arguments, as the checks above include argc.
  return 2;
}
