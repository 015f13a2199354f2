// Internal: the SQL functions of this folder, declared once and listed in the rows that register
// them. To add a function: declare its callback here, give it a row in the right list, define it.
#ifndef QUORVEX_SQL_SQL_REGISTRATIONS_H
#define QUORVEX_SQL_SQL_REGISTRATIONS_H

#include "quorvex/runtime/registry.h"
#include "quorvex/runtime/runtime.h"

namespace quorvex::sqlfn {

// version, capability and constraint functions
void fnct_quorvex_version(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_quorvex_messages(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_quorvex_target_cpu(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_proj4_version(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_geos_version(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_lwgeom_version(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_libxml2_version(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_HasProj(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_HasGeos(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_HasGeosAdvanced(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_HasGeosTrunk(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_HasLwGeom(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_HasMathSql(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_HasGeoCallbacks(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_HasIconv(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_HasLedgra(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_HasEpsg(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_HasLibXML2(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_HasGeoPackage(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_GeometryConstraints(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_RTreeAlign(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_IsValidNoDataPixel(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_IsValidRasterPalette(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_IsValidRasterStatistics(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_IsValidRasterTile(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_IsPopulatedCoverage(sqlite3_context *context, int argc, sqlite3_value **argv);

// geometry text and binary forms, casts, accessors, MBRs, files
void fnct_AsText(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_AsWkt(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_AsSvg_1(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_AsSvg_2(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_AsSvg_3(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_AsKml(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_AsGml(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_GeomFromGml(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_AsGeoJSON(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_GeomFromGeoJSON(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_GeomFromKml(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_AsFGF(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_GeomFromEWKB(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_AsEWKB(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_AsEWKT(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_GeomFromEWKT(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_AsBinary(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_GeomFromText_1(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_GeomFromText_2(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_GeomCollFromText_1(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_GeomCollFromText_2(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_PointFromText_1(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_PointFromText_2(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_LineFromText_1(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_LineFromText_2(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_PolyFromText_1(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_PolyFromText_2(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_MPointFromText_1(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_MPointFromText_2(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_MLineFromText_1(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_MLineFromText_2(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_MPolyFromText_1(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_MPolyFromText_2(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_GeomFromWKB_1(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_GeomFromWKB_2(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_GeomCollFromWKB_1(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_GeomCollFromWKB_2(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_PointFromWKB_1(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_PointFromWKB_2(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_LineFromWKB_1(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_LineFromWKB_2(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_PolyFromWKB_1(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_PolyFromWKB_2(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_MPointFromWKB_1(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_MPointFromWKB_2(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_MLineFromWKB_1(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_MLineFromWKB_2(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_MPolyFromWKB_1(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_MPolyFromWKB_2(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_ST_WKTToSQL(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_ST_WKBToSQL(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_GeomFromFGF_1(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_GeomFromFGF_2(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_CompressGeometry(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_UncompressGeometry(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_SanitizeGeometry(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_CastToInteger(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_CastToDouble(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_CastToText(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_CastToBlob(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_ForceAsNull(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_CreateUUID(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_MD5Checksum(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_MD5TotalChecksum_step(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_MD5TotalChecksum_final(sqlite3_context *context);
void fnct_CastToPoint(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_CastToLinestring(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_CastToPolygon(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_CastToMultiPoint(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_CastToMultiLinestring(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_CastToMultiPolygon(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_CastToGeometryCollection(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_CastToMulti(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_CastToSingle(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_CastToXY(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_CastToXYZ(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_CastToXYM(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_CastToXYZM(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_ExtractMultiPoint(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_ExtractMultiLinestring(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_ExtractMultiPolygon(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_ST_Reverse(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_ST_ForceLHR(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_Dimension(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_CoordDimension(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_ST_NDims(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_GeometryType(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_GeometryAliasType(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_SridFromAuthCRS(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_SRID(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_SetSRID(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_IsEmpty(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_ST_Is3D(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_ST_IsMeasured(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_Envelope(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_ST_Expand(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_X(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_Y(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_Z(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_M(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_ST_MinX(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_ST_MinY(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_ST_MinZ(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_ST_MinM(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_ST_MaxX(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_ST_MaxY(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_ST_MaxZ(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_ST_MaxM(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_NumPoints(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_StartPoint(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_EndPoint(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_PointN(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_ExteriorRing(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_NumInteriorRing(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_InteriorRingN(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_NumGeometries(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_GeometryN(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_MBRContains(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_MbrDisjoint(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_MBREqual(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_MbrIntersects(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_ST_EnvIntersects_5(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_MBROverlaps(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_MbrTouches(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_MbrWithin(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_ShiftCoords(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_ST_Translate(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_ST_Shift_Longitude(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_NormalizeLonLat(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_ScaleCoords(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_RotateCoords(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_ReflectCoords(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_SwapCoords(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_BuildMbr_4(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_BuildMbr_5(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_BuildCircleMbr_3(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_BuildCircleMbr_4(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_Extent_step(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_Extent_final(sqlite3_context *context);
void fnct_ST_Point(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_MakePoint_3(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_MakePointZ_3(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_MakePointZ_4(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_MakePointM_3(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_MakePointM_4(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_MakePointZM_4(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_MakePointZM_5(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_MakeLine_step(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_MakeLine_final(sqlite3_context *context);
void fnct_MakeLine_2(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_MakeCircle(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_MakeEllipse(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_MakeArc(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_MakeEllipticArc(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_MakeCircularSector(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_MakeCircularStripe(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_MakeEllipticSector(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_Collect_step(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_Collect_final(sqlite3_context *context);
void fnct_Collect_2(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_BuildMbrFilter(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_FilterMbrWithin(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_FilterMbrContains(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_FilterMbrIntersects(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_LinesFromRings(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_ST_NPoints(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_ST_nrings(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_ToGARS(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_GARSMbr(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_SnapToGrid(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_AddPoint(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_RemovePoint(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_SetPoint(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_MakePolygon(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_BuildArea(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_Polygonize_step(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_Polygonize_final(sqlite3_context *context);
void fnct_DissolveSegments(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_DissolvePoints(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_CollectionExtract(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_ST_Locate_Along_Measure(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_IsGeometryBlob(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_IsZipBlob(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_IsPdfBlob(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_IsTiffBlob(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_IsGifBlob(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_IsPngBlob(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_IsJpegBlob(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_IsExifBlob(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_IsExifGpsBlob(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_IsWebpBlob(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_GeomFromExifGpsBlob(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_GetMimeType(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_CountUnsafeTriggers(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_BlobFromFile(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_BlobToFile(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_ExportDXF(sqlite3_context *context, int argc, sqlite3_value **argv);

// lengths, units, maths, relations, GEOS measures
void fnct_GreatCircleLength(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_GeodesicLength(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_CvtToKm(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_CvtToDm(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_CvtToCm(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_CvtToMm(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_CvtToKmi(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_CvtToIn(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_CvtToFt(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_CvtToYd(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_CvtToMi(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_CvtToFath(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_CvtToCh(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_CvtToLink(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_CvtToUsIn(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_CvtToUsFt(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_CvtToUsYd(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_CvtToUsCh(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_CvtToUsMi(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_CvtToIndFt(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_CvtToIndYd(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_CvtToIndCh(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_CvtFromKm(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_CvtFromDm(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_CvtFromCm(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_CvtFromMm(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_CvtFromKmi(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_CvtFromIn(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_CvtFromFt(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_CvtFromYd(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_CvtFromMi(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_CvtFromFath(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_CvtFromCh(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_CvtFromLink(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_CvtFromUsIn(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_CvtFromUsFt(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_CvtFromUsYd(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_CvtFromUsCh(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_CvtFromUsMi(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_CvtFromIndFt(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_CvtFromIndYd(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_CvtFromIndCh(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_LongitudeFromDMS(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_LatitudeFromDMS(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_LongLatToDMS(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_acos(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_asin(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_atan(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_ceil(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_cos(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_cot(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_degrees(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_exp(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_floor(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_ln(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_log_2(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_log2(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_log10(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_pi(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_pow(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_radians(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_sign(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_sin(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_stddev_pop_step(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_stddev_pop_final(sqlite3_context *context);
void fnct_stddev_samp_final(sqlite3_context *context);
void fnct_sqrt(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_tan(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_var_pop_final(sqlite3_context *context);
void fnct_var_samp_final(sqlite3_context *context);
void fnct_Transform(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_GEOS_GetLastErrorMsg(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_GEOS_GetLastWarningMsg(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_GEOS_GetLastAuxErrorMsg(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_GEOS_GetCriticalPointFromMsg(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_IsValidReason(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_IsValidDetail(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_Boundary(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_IsClosed(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_IsSimple(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_IsRing(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_IsValid(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_GLength(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_Perimeter(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_Area(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_ST_Centroid(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_PointOnSurface(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_Simplify(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_SimplifyPreserveTopology(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_ConvexHull(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_Buffer(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_Intersection(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_GUnion_step(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_GUnion_final(sqlite3_context *context);
void fnct_GUnion_2(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_Difference(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_SymDifference(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_Equals(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_Intersects(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_Disjoint(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_Overlaps(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_Crosses(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_Touches(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_Within(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_Contains(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_Relate(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_Distance(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_PtDistWithin(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_BdPolyFromText_1(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_BdPolyFromText_2(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_BdMPolyFromText_1(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_BdMPolyFromText_2(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_BdPolyFromWKB_1(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_BdPolyFromWKB_2(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_BdMPolyFromWKB_1(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_BdMPolyFromWKB_2(sqlite3_context *context, int argc, sqlite3_value **argv);

// curves, grids, triangulation, validity, lwgeom operations
void fnct_OffsetCurve(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_SingleSidedBuffer(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_HausdorffDistance(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_SharedPaths(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_Covers(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_CoveredBy(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_Line_Interpolate_Point(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_Line_Interpolate_Equidistant_Points(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_Line_Locate_Point(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_Line_Substring(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_ClosestPoint(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_ShortestLine(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_Snap(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_LineMerge(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_UnaryUnion(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_SquareGrid(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_TriangularGrid(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_HexagonalGrid(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_LinesCutAtNodes(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_RingsCutAtNodes(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_DelaunayTriangulation(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_VoronojDiagram(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_ConcaveHull(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_LWGEOM_GetLastErrorMsg(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_LWGEOM_GetLastWarningMsg(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_MakeValid(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_MakeValidDiscarded(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_Segmentize(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_Azimuth(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_Project(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_GeoHash(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_AsX3D(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_ST_3DDistance(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_MaxDistance(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_ST_3DMaxDistance(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_Split(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_SplitLeft(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_SplitRight(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_ST_Node(sqlite3_context *context, int argc, sqlite3_value **argv);
void fnct_SelfIntersections(sqlite3_context *context, int argc, sqlite3_value **argv);

// the automatic cast
void fnct_CastAutomagic(sqlite3_context *context, int argc, sqlite3_value **argv);

// The rows, in their own namespace so that the short column markers stay here.
namespace rows {
using namespace quorvex::registration;

// Version, capability and constraint functions.
inline constexpr SqlRegistration kCapabilityRows[] = {
    {"quorvex_version", 0, fnct_quorvex_version, nullptr, nullptr, N, S, SqlProvider::Runtime, INNOCUOUS},
    {"quorvex_target_cpu", 0, fnct_quorvex_target_cpu, nullptr, nullptr, N, S, SqlProvider::Runtime, INNOCUOUS},
    {"proj4_version", 0, fnct_proj4_version, nullptr, nullptr, N, S, SqlProvider::Runtime, INNOCUOUS},
    {"geos_version", 0, fnct_geos_version, nullptr, nullptr, N, S, SqlProvider::Runtime, INNOCUOUS},
    {"lwgeom_version", 0, fnct_lwgeom_version, nullptr, nullptr, N, S, SqlProvider::Runtime, INNOCUOUS},
    {"libxml2_version", 0, fnct_libxml2_version, nullptr, nullptr, N, S, SqlProvider::Runtime, INNOCUOUS},
    {"quorvex_messages", 0, fnct_quorvex_messages, nullptr, nullptr, N, S, SqlProvider::Runtime, DIRECT},
    {"quorvex_messages", 1, fnct_quorvex_messages, nullptr, nullptr, N, S, SqlProvider::Runtime, DIRECT},
    {"HasProj", 0, fnct_HasProj, nullptr, nullptr, N, S, SqlProvider::Runtime, INNOCUOUS},
    {"HasGeos", 0, fnct_HasGeos, nullptr, nullptr, N, S, SqlProvider::Runtime, INNOCUOUS},
    {"HasGeosAdvanced", 0, fnct_HasGeosAdvanced, nullptr, nullptr, N, S, SqlProvider::Runtime, INNOCUOUS},
    {"HasGeosTrunk", 0, fnct_HasGeosTrunk, nullptr, nullptr, N, S, SqlProvider::Runtime, INNOCUOUS},
    {"HasLwGeom", 0, fnct_HasLwGeom, nullptr, nullptr, N, S, SqlProvider::Runtime, INNOCUOUS},
    {"HasMathSql", 0, fnct_HasMathSql, nullptr, nullptr, N, S, SqlProvider::Runtime, INNOCUOUS},
    {"HasGeoCallbacks", 0, fnct_HasGeoCallbacks, nullptr, nullptr, N, S, SqlProvider::Runtime, INNOCUOUS},
    {"HasIconv", 0, fnct_HasIconv, nullptr, nullptr, N, S, SqlProvider::Runtime, INNOCUOUS},
    {"HasLedgra", 0, fnct_HasLedgra, nullptr, nullptr, N, S, SqlProvider::Runtime, INNOCUOUS},
    {"HasEpsg", 0, fnct_HasEpsg, nullptr, nullptr, N, S, SqlProvider::Runtime, INNOCUOUS},
    {"HasLibXML2", 0, fnct_HasLibXML2, nullptr, nullptr, N, S, SqlProvider::Runtime, INNOCUOUS},
    {"HasGeoPackage", 0, fnct_HasGeoPackage, nullptr, nullptr, N, S, SqlProvider::Runtime, INNOCUOUS},
    {"GeometryConstraints", 3, fnct_GeometryConstraints, nullptr, nullptr, N, S, SqlProvider::Runtime, INNOCUOUS},
    {"GeometryConstraints", 4, fnct_GeometryConstraints, nullptr, nullptr, N, S, SqlProvider::Runtime, INNOCUOUS},
    {"RTreeAlign", 3, fnct_RTreeAlign, nullptr, nullptr, N, S, SqlProvider::Runtime},
    {"IsValidNoDataPixel", 3, fnct_IsValidNoDataPixel, nullptr, nullptr, N, S, SqlProvider::Runtime, INNOCUOUS},
    {"IsValidRasterPalette", 2, fnct_IsValidRasterPalette, nullptr, nullptr, N, S, SqlProvider::Runtime, INNOCUOUS},
    {"IsValidRasterStatistics", 2, fnct_IsValidRasterStatistics, nullptr, nullptr, N, S, SqlProvider::Runtime,
     INNOCUOUS},
    {"IsValidRasterStatistics", 3, fnct_IsValidRasterStatistics, nullptr, nullptr, N, S, SqlProvider::Runtime,
     INNOCUOUS},
    {"IsValidRasterTile", 4, fnct_IsValidRasterTile, nullptr, nullptr, N, S, SqlProvider::Runtime, INNOCUOUS},
    {"IsPopulatedCoverage", 1, fnct_IsPopulatedCoverage, nullptr, nullptr, N, S, SqlProvider::Runtime, INNOCUOUS},
};

// Geometry text and binary forms, casts, accessors, MBRs, files.
inline constexpr SqlRegistration kGeometryRows[] = {
    {"AsText", 1, fnct_AsText, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_AsText", 1, fnct_AsText, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"AsWkt", 1, fnct_AsWkt, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"AsWkt", 2, fnct_AsWkt, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"AsSvg", 1, fnct_AsSvg_1, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"AsSvg", 2, fnct_AsSvg_2, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"AsSvg", 3, fnct_AsSvg_3, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"AsKml", 1, fnct_AsKml, nullptr, nullptr, C, S, SqlProvider::SqlFunctions},
    {"AsKml", 2, fnct_AsKml, nullptr, nullptr, C, S, SqlProvider::SqlFunctions},
    {"AsKml", 3, fnct_AsKml, nullptr, nullptr, C, S, SqlProvider::SqlFunctions},
    {"AsKml", 4, fnct_AsKml, nullptr, nullptr, C, S, SqlProvider::SqlFunctions},
    {"AsGml", 1, fnct_AsGml, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"AsGml", 2, fnct_AsGml, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"AsGml", 3, fnct_AsGml, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"GeomFromGml", 1, fnct_GeomFromGml, nullptr, nullptr, C, S, SqlProvider::SqlFunctions},
    {"AsGeoJSON", 1, fnct_AsGeoJSON, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"AsGeoJSON", 2, fnct_AsGeoJSON, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"AsGeoJSON", 3, fnct_AsGeoJSON, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"GeomFromGeoJSON", 1, fnct_GeomFromGeoJSON, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"GeomFromKml", 1, fnct_GeomFromKml, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"AsFGF", 2, fnct_AsFGF, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"GeomFromEWKB", 1, fnct_GeomFromEWKB, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"AsEWKB", 1, fnct_AsEWKB, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"AsEWKT", 1, fnct_AsEWKT, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"GeomFromEWKT", 1, fnct_GeomFromEWKT, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"AsBinary", 1, fnct_AsBinary, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_AsBinary", 1, fnct_AsBinary, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"GeomFromText", 1, fnct_GeomFromText_1, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"GeomFromText", 2, fnct_GeomFromText_2, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"GeometryFromText", 1, fnct_GeomFromText_1, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"GeometryFromText", 2, fnct_GeomFromText_2, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"GeomCollFromText", 1, fnct_GeomCollFromText_1, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"GeomCollFromText", 2, fnct_GeomCollFromText_2, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"GeometryCollectionFromText", 1, fnct_GeomCollFromText_1, nullptr, nullptr, N, S, SqlProvider::SqlFunctions,
     INNOCUOUS},
    {"GeometryCollectionFromText", 2, fnct_GeomCollFromText_2, nullptr, nullptr, N, S, SqlProvider::SqlFunctions,
     INNOCUOUS},
    {"PointFromText", 1, fnct_PointFromText_1, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"PointFromText", 2, fnct_PointFromText_2, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"LineFromText", 1, fnct_LineFromText_1, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"LineFromText", 2, fnct_LineFromText_2, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"LineStringFromText", 1, fnct_LineFromText_1, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"LineStringFromText", 2, fnct_LineFromText_2, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"PolyFromText", 1, fnct_PolyFromText_1, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"PolyFromText", 2, fnct_PolyFromText_2, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"PolygonFromText", 1, fnct_PolyFromText_1, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"PolygonFromText", 2, fnct_PolyFromText_2, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"MPointFromText", 1, fnct_MPointFromText_1, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"MPointFromText", 2, fnct_MPointFromText_2, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"MultiPointFromText", 1, fnct_MPointFromText_1, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"MultiPointFromText", 2, fnct_MPointFromText_2, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"MLineFromText", 1, fnct_MLineFromText_1, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"MLineFromText", 2, fnct_MLineFromText_2, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"MultiLineStringFromText", 1, fnct_MLineFromText_1, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"MultiLineStringFromText", 2, fnct_MLineFromText_2, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"MPolyFromText", 1, fnct_MPolyFromText_1, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"MPolyFromText", 2, fnct_MPolyFromText_2, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"MultiPolygonFromText", 1, fnct_MPolyFromText_1, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"MultiPolygonFromText", 2, fnct_MPolyFromText_2, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"GeomFromWKB", 1, fnct_GeomFromWKB_1, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"GeomFromWKB", 2, fnct_GeomFromWKB_2, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"GeometryFromWKB", 1, fnct_GeomFromWKB_1, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"GeometryFromWKB", 2, fnct_GeomFromWKB_2, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"GeomCollFromWKB", 1, fnct_GeomCollFromWKB_1, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"GeomCollFromWKB", 2, fnct_GeomCollFromWKB_2, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"GeometryCollectionFromWKB", 1, fnct_GeomCollFromWKB_1, nullptr, nullptr, N, S, SqlProvider::SqlFunctions,
     INNOCUOUS},
    {"GeometryCollectionFromWKB", 2, fnct_GeomCollFromWKB_2, nullptr, nullptr, N, S, SqlProvider::SqlFunctions,
     INNOCUOUS},
    {"PointFromWKB", 1, fnct_PointFromWKB_1, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"PointFromWKB", 2, fnct_PointFromWKB_2, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"LineFromWKB", 1, fnct_LineFromWKB_1, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"LineFromWKB", 2, fnct_LineFromWKB_2, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"LineStringFromWKB", 1, fnct_LineFromWKB_1, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"LineStringFromWKB", 2, fnct_LineFromWKB_2, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"PolyFromWKB", 1, fnct_PolyFromWKB_1, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"PolyFromWKB", 2, fnct_PolyFromWKB_2, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"PolygonFromWKB", 1, fnct_PolyFromWKB_1, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"PolygonFromWKB", 2, fnct_PolyFromWKB_2, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"MPointFromWKB", 1, fnct_MPointFromWKB_1, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"MPointFromWKB", 2, fnct_MPointFromWKB_2, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"MultiPointFromWKB", 1, fnct_MPointFromWKB_1, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"MultiPointFromWKB", 2, fnct_MPointFromWKB_2, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"MLineFromWKB", 1, fnct_MLineFromWKB_1, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"MLineFromWKB", 2, fnct_MLineFromWKB_2, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"MultiLineStringFromWKB", 1, fnct_MLineFromWKB_1, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"MultiLineStringFromWKB", 2, fnct_MLineFromWKB_2, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"MPolyFromWKB", 1, fnct_MPolyFromWKB_1, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"MPolyFromWKB", 2, fnct_MPolyFromWKB_2, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"MultiPolygonFromWKB", 1, fnct_MPolyFromWKB_1, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"MultiPolygonFromWKB", 2, fnct_MPolyFromWKB_2, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_WKTToSQL", 1, fnct_ST_WKTToSQL, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_GeomFromText", 1, fnct_GeomFromText_1, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_GeomFromText", 2, fnct_GeomFromText_2, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_GeometryFromText", 1, fnct_GeomFromText_1, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_GeometryFromText", 2, fnct_GeomFromText_2, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_GeomCollFromText", 1, fnct_GeomCollFromText_1, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_GeomCollFromText", 2, fnct_GeomCollFromText_2, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_GeometryCollectionFromText", 1, fnct_GeomCollFromText_1, nullptr, nullptr, N, S, SqlProvider::SqlFunctions,
     INNOCUOUS},
    {"ST_GeometryCollectionFromText", 2, fnct_GeomCollFromText_2, nullptr, nullptr, N, S, SqlProvider::SqlFunctions,
     INNOCUOUS},
    {"ST_PointFromText", 1, fnct_PointFromText_1, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_PointFromText", 2, fnct_PointFromText_2, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_LineFromText", 1, fnct_LineFromText_1, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_LineFromText", 2, fnct_LineFromText_2, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_LineStringFromText", 1, fnct_LineFromText_1, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_LineStringFromText", 2, fnct_LineFromText_2, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_PolyFromText", 1, fnct_PolyFromText_1, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_PolyFromText", 2, fnct_PolyFromText_2, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_PolygonFromText", 1, fnct_PolyFromText_1, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_PolygonFromText", 2, fnct_PolyFromText_2, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_MPointFromText", 1, fnct_MPointFromText_1, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_MPointFromText", 2, fnct_MPointFromText_2, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_MultiPointFromText", 1, fnct_MPointFromText_1, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_MultiPointFromText", 2, fnct_MPointFromText_2, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_MLineFromText", 1, fnct_MLineFromText_1, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_MLineFromText", 2, fnct_MLineFromText_2, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_MultiLineStringFromText", 1, fnct_MLineFromText_1, nullptr, nullptr, N, S, SqlProvider::SqlFunctions,
     INNOCUOUS},
    {"ST_MultiLineStringFromText", 2, fnct_MLineFromText_2, nullptr, nullptr, N, S, SqlProvider::SqlFunctions,
     INNOCUOUS},
    {"ST_MPolyFromText", 1, fnct_MPolyFromText_1, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_MPolyFromText", 2, fnct_MPolyFromText_2, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_MultiPolygonFromText", 1, fnct_MPolyFromText_1, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_MultiPolygonFromText", 2, fnct_MPolyFromText_2, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_WKBToSQL", 1, fnct_ST_WKBToSQL, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_GeomFromWKB", 1, fnct_GeomFromWKB_1, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_GeomFromWKB", 2, fnct_GeomFromWKB_2, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_GeometryFromWKB", 1, fnct_GeomFromWKB_1, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_GeometryFromWKB", 2, fnct_GeomFromWKB_2, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_GeomCollFromWKB", 1, fnct_GeomCollFromWKB_1, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_GeomCollFromWKB", 2, fnct_GeomCollFromWKB_2, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_GeometryCollectionFromWKB", 1, fnct_GeomCollFromWKB_1, nullptr, nullptr, N, S, SqlProvider::SqlFunctions,
     INNOCUOUS},
    {"ST_GeometryCollectionFromWKB", 2, fnct_GeomCollFromWKB_2, nullptr, nullptr, N, S, SqlProvider::SqlFunctions,
     INNOCUOUS},
    {"ST_PointFromWKB", 1, fnct_PointFromWKB_1, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_PointFromWKB", 2, fnct_PointFromWKB_2, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_LineFromWKB", 1, fnct_LineFromWKB_1, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_LineFromWKB", 2, fnct_LineFromWKB_2, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_LineStringFromWKB", 1, fnct_LineFromWKB_1, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_LineStringFromWKB", 2, fnct_LineFromWKB_2, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_PolyFromWKB", 1, fnct_PolyFromWKB_1, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_PolyFromWKB", 2, fnct_PolyFromWKB_2, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_PolygonFromWKB", 1, fnct_PolyFromWKB_1, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_PolygonFromWKB", 2, fnct_PolyFromWKB_2, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_MPointFromWKB", 1, fnct_MPointFromWKB_1, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_MPointFromWKB", 2, fnct_MPointFromWKB_2, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_MultiPointFromWKB", 1, fnct_MPointFromWKB_1, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_MultiPointFromWKB", 2, fnct_MPointFromWKB_2, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_MLineFromWKB", 1, fnct_MLineFromWKB_1, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_MLineFromWKB", 2, fnct_MLineFromWKB_2, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_MultiLineStringFromWKB", 1, fnct_MLineFromWKB_1, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_MultiLineStringFromWKB", 2, fnct_MLineFromWKB_2, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_MPolyFromWKB", 1, fnct_MPolyFromWKB_1, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_MPolyFromWKB", 2, fnct_MPolyFromWKB_2, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_MultiPolygonFromWKB", 1, fnct_MPolyFromWKB_1, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_MultiPolygonFromWKB", 2, fnct_MPolyFromWKB_2, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"GeomFromFGF", 1, fnct_GeomFromFGF_1, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"GeomFromFGF", 2, fnct_GeomFromFGF_2, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"CompressGeometry", 1, fnct_CompressGeometry, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"UncompressGeometry", 1, fnct_UncompressGeometry, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"SanitizeGeometry", 1, fnct_SanitizeGeometry, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"CastToInteger", 1, fnct_CastToInteger, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"CastToDouble", 1, fnct_CastToDouble, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"CastToText", 1, fnct_CastToText, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"CastToText", 2, fnct_CastToText, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"CastToBlob", 1, fnct_CastToBlob, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"CastToBlob", 2, fnct_CastToBlob, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ForceAsNull", 2, fnct_ForceAsNull, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"CreateUUID", 0, fnct_CreateUUID, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"MD5Checksum", 1, fnct_MD5Checksum, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"MD5TotalChecksum", 1, nullptr, fnct_MD5TotalChecksum_step, fnct_MD5TotalChecksum_final, N, S,
     SqlProvider::SqlFunctions, INNOCUOUS},
    {"CastToPoint", 1, fnct_CastToPoint, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"CastToLinestring", 1, fnct_CastToLinestring, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"CastToPolygon", 1, fnct_CastToPolygon, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"CastToMultiPoint", 1, fnct_CastToMultiPoint, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"CastToMultiLinestring", 1, fnct_CastToMultiLinestring, nullptr, nullptr, N, S, SqlProvider::SqlFunctions,
     INNOCUOUS},
    {"CastToMultiPolygon", 1, fnct_CastToMultiPolygon, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"CastToGeometryCollection", 1, fnct_CastToGeometryCollection, nullptr, nullptr, N, S, SqlProvider::SqlFunctions,
     INNOCUOUS},
    {"CastToMulti", 1, fnct_CastToMulti, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_Multi", 1, fnct_CastToMulti, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"CastToSingle", 1, fnct_CastToSingle, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"CastToXY", 1, fnct_CastToXY, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"CastToXYZ", 1, fnct_CastToXYZ, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"CastToXYM", 1, fnct_CastToXYM, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"CastToXYZM", 1, fnct_CastToXYZM, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ExtractMultiPoint", 1, fnct_ExtractMultiPoint, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ExtractMultiLinestring", 1, fnct_ExtractMultiLinestring, nullptr, nullptr, N, S, SqlProvider::SqlFunctions,
     INNOCUOUS},
    {"ExtractMultiPolygon", 1, fnct_ExtractMultiPolygon, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_Reverse", 1, fnct_ST_Reverse, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_ForceLHR", 1, fnct_ST_ForceLHR, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"Dimension", 1, fnct_Dimension, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_Dimension", 1, fnct_Dimension, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"CoordDimension", 1, fnct_CoordDimension, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_NDims", 1, fnct_ST_NDims, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"GeometryType", 1, fnct_GeometryType, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_GeometryType", 1, fnct_GeometryType, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"GeometryAliasType", 1, fnct_GeometryAliasType, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"SridFromAuthCRS", 2, fnct_SridFromAuthCRS, nullptr, nullptr, N, S, SqlProvider::SqlFunctions},
    {"SRID", 1, fnct_SRID, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_SRID", 1, fnct_SRID, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"SetSRID", 2, fnct_SetSRID, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"IsEmpty", 1, fnct_IsEmpty, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_IsEmpty", 1, fnct_IsEmpty, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_Is3D", 1, fnct_ST_Is3D, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_IsMeasured", 1, fnct_ST_IsMeasured, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"Envelope", 1, fnct_Envelope, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_Envelope", 1, fnct_Envelope, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_Expand", 2, fnct_ST_Expand, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"X", 1, fnct_X, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"Y", 1, fnct_Y, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"Z", 1, fnct_Z, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"M", 1, fnct_M, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_X", 1, fnct_X, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_Y", 1, fnct_Y, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_Z", 1, fnct_Z, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_M", 1, fnct_M, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_MinX", 1, fnct_ST_MinX, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_MinY", 1, fnct_ST_MinY, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_MinZ", 1, fnct_ST_MinZ, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_MinM", 1, fnct_ST_MinM, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_MaxX", 1, fnct_ST_MaxX, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_MaxY", 1, fnct_ST_MaxY, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_MaxZ", 1, fnct_ST_MaxZ, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_MaxM", 1, fnct_ST_MaxM, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"NumPoints", 1, fnct_NumPoints, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_NumPoints", 1, fnct_NumPoints, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"StartPoint", 1, fnct_StartPoint, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"EndPoint", 1, fnct_EndPoint, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_StartPoint", 1, fnct_StartPoint, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_EndPoint", 1, fnct_EndPoint, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"PointN", 2, fnct_PointN, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_PointN", 2, fnct_PointN, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ExteriorRing", 1, fnct_ExteriorRing, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_ExteriorRing", 1, fnct_ExteriorRing, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"NumInteriorRing", 1, fnct_NumInteriorRing, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"NumInteriorRings", 1, fnct_NumInteriorRing, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_NumInteriorRing", 1, fnct_NumInteriorRing, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"InteriorRingN", 2, fnct_InteriorRingN, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_InteriorRingN", 2, fnct_InteriorRingN, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"NumGeometries", 1, fnct_NumGeometries, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_NumGeometries", 1, fnct_NumGeometries, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"GeometryN", 2, fnct_GeometryN, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_GeometryN", 2, fnct_GeometryN, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"MBRContains", 2, fnct_MBRContains, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"MbrDisjoint", 2, fnct_MbrDisjoint, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"MBREqual", 2, fnct_MBREqual, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"MbrIntersects", 2, fnct_MbrIntersects, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_EnvIntersects", 2, fnct_MbrIntersects, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_EnvIntersects", 5, fnct_ST_EnvIntersects_5, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_EnvelopesIntersects", 2, fnct_MbrIntersects, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_EnvelopesIntersects", 5, fnct_ST_EnvIntersects_5, nullptr, nullptr, N, S, SqlProvider::SqlFunctions,
     INNOCUOUS},
    {"MBROverlaps", 2, fnct_MBROverlaps, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"MbrTouches", 2, fnct_MbrTouches, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"MbrWithin", 2, fnct_MbrWithin, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ShiftCoords", 3, fnct_ShiftCoords, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ShiftCoordinates", 3, fnct_ShiftCoords, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_Translate", 4, fnct_ST_Translate, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_Shift_Longitude", 1, fnct_ST_Shift_Longitude, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"NormalizeLonLat", 1, fnct_NormalizeLonLat, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ScaleCoords", 2, fnct_ScaleCoords, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ScaleCoords", 3, fnct_ScaleCoords, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ScaleCoordinates", 2, fnct_ScaleCoords, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ScaleCoordinates", 3, fnct_ScaleCoords, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"RotateCoords", 2, fnct_RotateCoords, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"RotateCoordinates", 2, fnct_RotateCoords, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ReflectCoords", 3, fnct_ReflectCoords, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ReflectCoordinates", 3, fnct_ReflectCoords, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"SwapCoords", 1, fnct_SwapCoords, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"SwapCoordinates", 1, fnct_SwapCoords, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"BuildMbr", 4, fnct_BuildMbr_4, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"BuildMbr", 5, fnct_BuildMbr_5, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"BuildCircleMbr", 3, fnct_BuildCircleMbr_3, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"BuildCircleMbr", 4, fnct_BuildCircleMbr_4, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"Extent", 1, nullptr, fnct_Extent_step, fnct_Extent_final, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"MbrMinX", 1, fnct_ST_MinX, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"MbrMaxX", 1, fnct_ST_MaxX, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"MbrMinY", 1, fnct_ST_MinY, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"MbrMaxY", 1, fnct_ST_MaxY, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_Point", 2, fnct_ST_Point, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"MakePoint", 2, fnct_ST_Point, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"MakePoint", 3, fnct_MakePoint_3, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"MakePointZ", 3, fnct_MakePointZ_3, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"MakePointZ", 4, fnct_MakePointZ_4, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"MakePointM", 3, fnct_MakePointM_3, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"MakePointM", 4, fnct_MakePointM_4, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"MakePointZM", 4, fnct_MakePointZM_4, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"MakePointZM", 5, fnct_MakePointZM_5, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"MakeLine", 1, nullptr, fnct_MakeLine_step, fnct_MakeLine_final, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"MakeLine", 2, fnct_MakeLine_2, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"MakeCircle", 3, fnct_MakeCircle, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"MakeCircle", 4, fnct_MakeCircle, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"MakeCircle", 5, fnct_MakeCircle, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"MakeEllipse", 4, fnct_MakeEllipse, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"MakeEllipse", 5, fnct_MakeEllipse, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"MakeEllipse", 6, fnct_MakeEllipse, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"MakeArc", 5, fnct_MakeArc, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"MakeArc", 6, fnct_MakeArc, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"MakeArc", 7, fnct_MakeArc, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"MakeEllipticArc", 6, fnct_MakeEllipticArc, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"MakeEllipticArc", 7, fnct_MakeEllipticArc, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"MakeEllipticArc", 8, fnct_MakeEllipticArc, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"MakeCircularSector", 5, fnct_MakeCircularSector, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"MakeCircularSector", 6, fnct_MakeCircularSector, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"MakeCircularSector", 7, fnct_MakeCircularSector, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"MakeCircularStripe", 6, fnct_MakeCircularStripe, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"MakeCircularStripe", 7, fnct_MakeCircularStripe, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"MakeCircularStripe", 8, fnct_MakeCircularStripe, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"MakeEllipticSector", 6, fnct_MakeEllipticSector, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"MakeEllipticSector", 7, fnct_MakeEllipticSector, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"MakeEllipticSector", 8, fnct_MakeEllipticSector, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"Collect", 1, nullptr, fnct_Collect_step, fnct_Collect_final, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"Collect", 2, fnct_Collect_2, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_Collect", 1, nullptr, fnct_Collect_step, fnct_Collect_final, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_Collect", 2, fnct_Collect_2, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"BuildMbrFilter", 4, fnct_BuildMbrFilter, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"FilterMbrWithin", 4, fnct_FilterMbrWithin, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"FilterMbrContains", 4, fnct_FilterMbrContains, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"FilterMbrIntersects", 4, fnct_FilterMbrIntersects, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"LinesFromRings", 1, fnct_LinesFromRings, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"LinesFromRings", 2, fnct_LinesFromRings, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_LinesFromRings", 1, fnct_LinesFromRings, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_LinesFromRings", 2, fnct_LinesFromRings, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_NPoints", 1, fnct_ST_NPoints, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_nrings", 1, fnct_ST_nrings, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ToGARS", 1, fnct_ToGARS, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"GARSMbr", 1, fnct_GARSMbr, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"SnapToGrid", 2, fnct_SnapToGrid, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"SnapToGrid", 3, fnct_SnapToGrid, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"SnapToGrid", 5, fnct_SnapToGrid, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"SnapToGrid", 6, fnct_SnapToGrid, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_SnapToGrid", 2, fnct_SnapToGrid, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_SnapToGrid", 3, fnct_SnapToGrid, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_SnapToGrid", 5, fnct_SnapToGrid, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_SnapToGrid", 6, fnct_SnapToGrid, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"AddPoint", 2, fnct_AddPoint, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"AddPoint", 3, fnct_AddPoint, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_AddPoint", 2, fnct_AddPoint, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_AddPoint", 3, fnct_AddPoint, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"RemovePoint", 2, fnct_RemovePoint, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_RemovePoint", 2, fnct_RemovePoint, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"SetPoint", 3, fnct_SetPoint, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_SetPoint", 3, fnct_SetPoint, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"MakePolygon", 1, fnct_MakePolygon, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"MakePolygon", 2, fnct_MakePolygon, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_MakePolygon", 1, fnct_MakePolygon, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_MakePolygon", 2, fnct_MakePolygon, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"BuildArea", 1, fnct_BuildArea, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_BuildArea", 1, fnct_BuildArea, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"Polygonize", 1, nullptr, fnct_Polygonize_step, fnct_Polygonize_final, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_Polygonize", 1, nullptr, fnct_Polygonize_step, fnct_Polygonize_final, C, S, SqlProvider::SqlFunctions,
     INNOCUOUS},
    {"DissolveSegments", 1, fnct_DissolveSegments, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_DissolveSegments", 1, fnct_DissolveSegments, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"DissolvePoints", 1, fnct_DissolvePoints, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_DissolvePoints", 1, fnct_DissolvePoints, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"CollectionExtract", 2, fnct_CollectionExtract, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_CollectionExtract", 2, fnct_CollectionExtract, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_Locate_Along_Measure", 2, fnct_ST_Locate_Along_Measure, nullptr, nullptr, N, S, SqlProvider::SqlFunctions,
     INNOCUOUS},
    {"ST_LocateAlong", 2, fnct_ST_Locate_Along_Measure, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_Locate_Between_Measures", 3, fnct_ST_Locate_Along_Measure, nullptr, nullptr, N, S, SqlProvider::SqlFunctions,
     INNOCUOUS},
    {"ST_LocateBetween", 3, fnct_ST_Locate_Along_Measure, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"IsGeometryBlob", 1, fnct_IsGeometryBlob, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"IsZipBlob", 1, fnct_IsZipBlob, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"IsPdfBlob", 1, fnct_IsPdfBlob, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"IsTiffBlob", 1, fnct_IsTiffBlob, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"IsGifBlob", 1, fnct_IsGifBlob, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"IsPngBlob", 1, fnct_IsPngBlob, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"IsJpegBlob", 1, fnct_IsJpegBlob, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"IsExifBlob", 1, fnct_IsExifBlob, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"IsExifGpsBlob", 1, fnct_IsExifGpsBlob, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"IsWebpBlob", 1, fnct_IsWebpBlob, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"GeomFromExifGpsBlob", 1, fnct_GeomFromExifGpsBlob, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"GetMimeType", 1, fnct_GetMimeType, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"CountUnsafeTriggers", 0, fnct_CountUnsafeTriggers, nullptr, nullptr, N, S, SqlProvider::SqlFunctions},
    {"BlobFromFile", 1, fnct_BlobFromFile, nullptr, nullptr, N, R, SqlProvider::SqlFunctions},
    {"BlobToFile", 2, fnct_BlobToFile, nullptr, nullptr, N, R, SqlProvider::SqlFunctions},
    {"ExportDXF", 9, fnct_ExportDXF, nullptr, nullptr, N, R, SqlProvider::SqlFunctions},
    {"ExportDXF", 10, fnct_ExportDXF, nullptr, nullptr, N, R, SqlProvider::SqlFunctions},
};

// Lengths, units, maths, relations, GEOS measures.
inline constexpr SqlRegistration kMeasureRows[] = {
    {"GreatCircleLength", 1, fnct_GreatCircleLength, nullptr, nullptr, N, S, SqlProvider::SqlFunctions},
    {"GeodesicLength", 1, fnct_GeodesicLength, nullptr, nullptr, N, S, SqlProvider::SqlFunctions},
    {"CvtToKm", 1, fnct_CvtToKm, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"CvtToDm", 1, fnct_CvtToDm, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"CvtToCm", 1, fnct_CvtToCm, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"CvtToMm", 1, fnct_CvtToMm, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"CvtToKmi", 1, fnct_CvtToKmi, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"CvtToIn", 1, fnct_CvtToIn, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"CvtToFt", 1, fnct_CvtToFt, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"CvtToYd", 1, fnct_CvtToYd, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"CvtToMi", 1, fnct_CvtToMi, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"CvtToFath", 1, fnct_CvtToFath, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"CvtToCh", 1, fnct_CvtToCh, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"CvtToLink", 1, fnct_CvtToLink, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"CvtToUsIn", 1, fnct_CvtToUsIn, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"CvtToUsFt", 1, fnct_CvtToUsFt, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"CvtToUsYd", 1, fnct_CvtToUsYd, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"CvtToUsCh", 1, fnct_CvtToUsCh, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"CvtToUsMi", 1, fnct_CvtToUsMi, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"CvtToIndFt", 1, fnct_CvtToIndFt, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"CvtToIndYd", 1, fnct_CvtToIndYd, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"CvtToIndCh", 1, fnct_CvtToIndCh, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"CvtFromKm", 1, fnct_CvtFromKm, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"CvtFromDm", 1, fnct_CvtFromDm, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"CvtFromCm", 1, fnct_CvtFromCm, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"CvtFromMm", 1, fnct_CvtFromMm, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"CvtFromKmi", 1, fnct_CvtFromKmi, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"CvtFromIn", 1, fnct_CvtFromIn, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"CvtFromFt", 1, fnct_CvtFromFt, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"CvtFromYd", 1, fnct_CvtFromYd, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"CvtFromMi", 1, fnct_CvtFromMi, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"CvtFromFath", 1, fnct_CvtFromFath, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"CvtFromCh", 1, fnct_CvtFromCh, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"CvtFromLink", 1, fnct_CvtFromLink, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"CvtFromUsIn", 1, fnct_CvtFromUsIn, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"CvtFromUsFt", 1, fnct_CvtFromUsFt, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"CvtFromUsYd", 1, fnct_CvtFromUsYd, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"CvtFromUsCh", 1, fnct_CvtFromUsCh, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"CvtFromUsMi", 1, fnct_CvtFromUsMi, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"CvtFromIndFt", 1, fnct_CvtFromIndFt, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"CvtFromIndYd", 1, fnct_CvtFromIndYd, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"CvtFromIndCh", 1, fnct_CvtFromIndCh, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"LongitudeFromDMS", 1, fnct_LongitudeFromDMS, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"LatitudeFromDMS", 1, fnct_LatitudeFromDMS, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"LongLatToDMS", 2, fnct_LongLatToDMS, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"acos", 1, fnct_acos, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"asin", 1, fnct_asin, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"atan", 1, fnct_atan, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ceil", 1, fnct_ceil, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ceiling", 1, fnct_ceil, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"cos", 1, fnct_cos, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"cot", 1, fnct_cot, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"degrees", 1, fnct_degrees, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"exp", 1, fnct_exp, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"floor", 1, fnct_floor, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ln", 1, fnct_ln, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"log", 1, fnct_ln, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"log", 2, fnct_log_2, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"log2", 1, fnct_log2, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"log10", 1, fnct_log10, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"pi", 0, fnct_pi, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"pow", 2, fnct_pow, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"power", 2, fnct_pow, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"radians", 1, fnct_radians, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"sign", 1, fnct_sign, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"sin", 1, fnct_sin, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"stddev_pop", 1, nullptr, fnct_stddev_pop_step, fnct_stddev_pop_final, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"stddev_samp", 1, nullptr, fnct_stddev_pop_step, fnct_stddev_samp_final, N, S, SqlProvider::SqlFunctions,
     INNOCUOUS},
    {"sqrt", 1, fnct_sqrt, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"tan", 1, fnct_tan, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"var_pop", 1, nullptr, fnct_stddev_pop_step, fnct_var_pop_final, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"var_samp", 1, nullptr, fnct_stddev_pop_step, fnct_var_samp_final, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"Transform", 2, fnct_Transform, nullptr, nullptr, C, S, SqlProvider::SqlFunctions},
    {"ST_Transform", 2, fnct_Transform, nullptr, nullptr, C, S, SqlProvider::SqlFunctions},
    {"GEOS_GetLastErrorMsg", 0, fnct_GEOS_GetLastErrorMsg, nullptr, nullptr, C, S, SqlProvider::SqlFunctions},
    {"GEOS_GetLastWarningMsg", 0, fnct_GEOS_GetLastWarningMsg, nullptr, nullptr, C, S, SqlProvider::SqlFunctions},
    {"GEOS_GetLastAuxErrorMsg", 0, fnct_GEOS_GetLastAuxErrorMsg, nullptr, nullptr, C, S, SqlProvider::SqlFunctions},
    {"GEOS_GetCriticalPointFromMsg", 0, fnct_GEOS_GetCriticalPointFromMsg, nullptr, nullptr, C, S,
     SqlProvider::SqlFunctions},
    {"GEOS_GetCriticalPointFromMsg", 1, fnct_GEOS_GetCriticalPointFromMsg, nullptr, nullptr, C, S,
     SqlProvider::SqlFunctions},
    {"IsValidReason", 1, fnct_IsValidReason, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_IsValidReason", 1, fnct_IsValidReason, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"IsValidDetail", 1, fnct_IsValidDetail, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_IsValidDetail", 1, fnct_IsValidDetail, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"Boundary", 1, fnct_Boundary, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_Boundary", 1, fnct_Boundary, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"IsClosed", 1, fnct_IsClosed, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_IsClosed", 1, fnct_IsClosed, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"IsSimple", 1, fnct_IsSimple, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_IsSimple", 1, fnct_IsSimple, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"IsRing", 1, fnct_IsRing, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_IsRing", 1, fnct_IsRing, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"IsValid", 1, fnct_IsValid, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_IsValid", 1, fnct_IsValid, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"GLength", 1, fnct_GLength, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"GLength", 2, fnct_GLength, nullptr, nullptr, C, S, SqlProvider::SqlFunctions},
    {"ST_Length", 1, fnct_GLength, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_Length", 2, fnct_GLength, nullptr, nullptr, C, S, SqlProvider::SqlFunctions},
    {"Perimeter", 1, fnct_Perimeter, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"Perimeter", 2, fnct_Perimeter, nullptr, nullptr, C, S, SqlProvider::SqlFunctions},
    {"ST_Perimeter", 1, fnct_Perimeter, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_Perimeter", 2, fnct_Perimeter, nullptr, nullptr, C, S, SqlProvider::SqlFunctions},
    {"Area", 1, fnct_Area, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_Area", 1, fnct_Area, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_Centroid", 1, fnct_ST_Centroid, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"Centroid", 1, fnct_ST_Centroid, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"PointOnSurface", 1, fnct_PointOnSurface, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_PointOnSurface", 1, fnct_PointOnSurface, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"Simplify", 2, fnct_Simplify, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_Simplify", 2, fnct_Simplify, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_Generalize", 2, fnct_Simplify, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"SimplifyPreserveTopology", 2, fnct_SimplifyPreserveTopology, nullptr, nullptr, C, S, SqlProvider::SqlFunctions,
     INNOCUOUS},
    {"ST_SimplifyPreserveTopology", 2, fnct_SimplifyPreserveTopology, nullptr, nullptr, C, S, SqlProvider::SqlFunctions,
     INNOCUOUS},
    {"ConvexHull", 1, fnct_ConvexHull, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_ConvexHull", 1, fnct_ConvexHull, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"Buffer", 2, fnct_Buffer, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_Buffer", 2, fnct_Buffer, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"Intersection", 2, fnct_Intersection, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_Intersection", 2, fnct_Intersection, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"GUnion", 1, nullptr, fnct_GUnion_step, fnct_GUnion_final, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"GUnion", 2, fnct_GUnion_2, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_Union", 1, nullptr, fnct_GUnion_step, fnct_GUnion_final, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_Union", 2, fnct_GUnion_2, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"Difference", 2, fnct_Difference, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_Difference", 2, fnct_Difference, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"SymDifference", 2, fnct_SymDifference, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_SymDifference", 2, fnct_SymDifference, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"Equals", 2, fnct_Equals, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_Equals", 2, fnct_Equals, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"Intersects", 2, fnct_Intersects, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_Intersects", 2, fnct_Intersects, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"Disjoint", 2, fnct_Disjoint, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_Disjoint", 2, fnct_Disjoint, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"Overlaps", 2, fnct_Overlaps, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_Overlaps", 2, fnct_Overlaps, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"Crosses", 2, fnct_Crosses, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_Crosses", 2, fnct_Crosses, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"Touches", 2, fnct_Touches, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_Touches", 2, fnct_Touches, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"Within", 2, fnct_Within, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_Within", 2, fnct_Within, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"Contains", 2, fnct_Contains, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_Contains", 2, fnct_Contains, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"Relate", 3, fnct_Relate, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_Relate", 3, fnct_Relate, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"Distance", 2, fnct_Distance, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"Distance", 3, fnct_Distance, nullptr, nullptr, C, S, SqlProvider::SqlFunctions},
    {"ST_Distance", 2, fnct_Distance, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_Distance", 3, fnct_Distance, nullptr, nullptr, C, S, SqlProvider::SqlFunctions},
    {"PtDistWithin", 3, fnct_PtDistWithin, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"PtDistWithin", 4, fnct_PtDistWithin, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"BdPolyFromText", 1, fnct_BdPolyFromText_1, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"BdPolyFromText", 2, fnct_BdPolyFromText_2, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"BdMPolyFromText", 1, fnct_BdMPolyFromText_1, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"BdMPolyFromText", 2, fnct_BdMPolyFromText_2, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"BdPolyFromWKB", 1, fnct_BdPolyFromWKB_1, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"BdPolyFromWKB", 2, fnct_BdPolyFromWKB_2, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"BdMPolyFromWKB", 1, fnct_BdMPolyFromWKB_1, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"BdMPolyFromWKB", 2, fnct_BdMPolyFromWKB_2, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_BdPolyFromText", 1, fnct_BdPolyFromText_1, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_BdPolyFromText", 2, fnct_BdPolyFromText_2, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_BdMPolyFromText", 1, fnct_BdMPolyFromText_1, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_BdMPolyFromText", 2, fnct_BdMPolyFromText_2, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_BdPolyFromWKB", 1, fnct_BdPolyFromWKB_1, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_BdPolyFromWKB", 2, fnct_BdPolyFromWKB_2, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_BdMPolyFromWKB", 1, fnct_BdMPolyFromWKB_1, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_BdMPolyFromWKB", 2, fnct_BdMPolyFromWKB_2, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
};

// Curves, grids, triangulation, validity, lwgeom operations.
inline constexpr SqlRegistration kProcessingRows[] = {
    {"OffsetCurve", 3, fnct_OffsetCurve, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_OffsetCurve", 3, fnct_OffsetCurve, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"SingleSidedBuffer", 3, fnct_SingleSidedBuffer, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_SingleSidedBuffer", 3, fnct_SingleSidedBuffer, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"HausdorffDistance", 2, fnct_HausdorffDistance, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_HausdorffDistance", 2, fnct_HausdorffDistance, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"SharedPaths", 2, fnct_SharedPaths, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_SharedPaths", 2, fnct_SharedPaths, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"Covers", 2, fnct_Covers, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_Covers", 2, fnct_Covers, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"CoveredBy", 2, fnct_CoveredBy, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_CoveredBy", 2, fnct_CoveredBy, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"Line_Interpolate_Point", 2, fnct_Line_Interpolate_Point, nullptr, nullptr, C, S, SqlProvider::SqlFunctions,
     INNOCUOUS},
    {"ST_Line_Interpolate_Point", 2, fnct_Line_Interpolate_Point, nullptr, nullptr, C, S, SqlProvider::SqlFunctions,
     INNOCUOUS},
    {"Line_Interpolate_Equidistant_Points", 2, fnct_Line_Interpolate_Equidistant_Points, nullptr, nullptr, C, S,
     SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_Line_Interpolate_Equidistant_Points", 2, fnct_Line_Interpolate_Equidistant_Points, nullptr, nullptr, C, S,
     SqlProvider::SqlFunctions, INNOCUOUS},
    {"Line_Locate_Point", 2, fnct_Line_Locate_Point, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_Line_Locate_Point", 2, fnct_Line_Locate_Point, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"Line_Substring", 3, fnct_Line_Substring, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_Line_Substring", 3, fnct_Line_Substring, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ClosestPoint", 2, fnct_ClosestPoint, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_ClosestPoint", 2, fnct_ClosestPoint, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ShortestLine", 2, fnct_ShortestLine, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_ShortestLine", 2, fnct_ShortestLine, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"Snap", 3, fnct_Snap, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_Snap", 3, fnct_Snap, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"LineMerge", 1, fnct_LineMerge, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_LineMerge", 1, fnct_LineMerge, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"UnaryUnion", 1, fnct_UnaryUnion, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_UnaryUnion", 1, fnct_UnaryUnion, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"SquareGrid", 2, fnct_SquareGrid, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"SquareGrid", 3, fnct_SquareGrid, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"SquareGrid", 4, fnct_SquareGrid, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_SquareGrid", 2, fnct_SquareGrid, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_SquareGrid", 3, fnct_SquareGrid, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_SquareGrid", 4, fnct_SquareGrid, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"TriangularGrid", 2, fnct_TriangularGrid, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"TriangularGrid", 3, fnct_TriangularGrid, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"TriangularGrid", 4, fnct_TriangularGrid, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_TriangularGrid", 2, fnct_TriangularGrid, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_TriangularGrid", 3, fnct_TriangularGrid, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_TriangularGrid", 4, fnct_TriangularGrid, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"HexagonalGrid", 2, fnct_HexagonalGrid, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"HexagonalGrid", 3, fnct_HexagonalGrid, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"HexagonalGrid", 4, fnct_HexagonalGrid, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_HexagonalGrid", 2, fnct_HexagonalGrid, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_HexagonalGrid", 3, fnct_HexagonalGrid, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_HexagonalGrid", 4, fnct_HexagonalGrid, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"LinesCutAtNodes", 2, fnct_LinesCutAtNodes, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_LinesCutAtNodes", 2, fnct_LinesCutAtNodes, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"RingsCutAtNodes", 1, fnct_RingsCutAtNodes, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_RingsCutAtNodes", 1, fnct_RingsCutAtNodes, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"DelaunayTriangulation", 1, fnct_DelaunayTriangulation, nullptr, nullptr, C, S, SqlProvider::SqlFunctions,
     INNOCUOUS},
    {"DelaunayTriangulation", 2, fnct_DelaunayTriangulation, nullptr, nullptr, C, S, SqlProvider::SqlFunctions,
     INNOCUOUS},
    {"DelaunayTriangulation", 3, fnct_DelaunayTriangulation, nullptr, nullptr, C, S, SqlProvider::SqlFunctions,
     INNOCUOUS},
    {"ST_DelaunayTriangulation", 1, fnct_DelaunayTriangulation, nullptr, nullptr, C, S, SqlProvider::SqlFunctions,
     INNOCUOUS},
    {"ST_DelaunayTriangulation", 2, fnct_DelaunayTriangulation, nullptr, nullptr, C, S, SqlProvider::SqlFunctions,
     INNOCUOUS},
    {"ST_DelaunayTriangulation", 3, fnct_DelaunayTriangulation, nullptr, nullptr, C, S, SqlProvider::SqlFunctions,
     INNOCUOUS},
    {"VoronojDiagram", 1, fnct_VoronojDiagram, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"VoronojDiagram", 2, fnct_VoronojDiagram, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"VoronojDiagram", 3, fnct_VoronojDiagram, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"VoronojDiagram", 4, fnct_VoronojDiagram, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_VoronojDiagram", 1, fnct_VoronojDiagram, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_VoronojDiagram", 2, fnct_VoronojDiagram, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_VoronojDiagram", 3, fnct_VoronojDiagram, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_VoronojDiagram", 4, fnct_VoronojDiagram, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ConcaveHull", 1, fnct_ConcaveHull, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ConcaveHull", 2, fnct_ConcaveHull, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ConcaveHull", 3, fnct_ConcaveHull, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ConcaveHull", 4, fnct_ConcaveHull, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_ConcaveHull", 1, fnct_ConcaveHull, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_ConcaveHull", 2, fnct_ConcaveHull, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_ConcaveHull", 3, fnct_ConcaveHull, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_ConcaveHull", 4, fnct_ConcaveHull, nullptr, nullptr, C, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"LWGEOM_GetLastErrorMsg", 0, fnct_LWGEOM_GetLastErrorMsg, nullptr, nullptr, N, S, SqlProvider::SqlFunctions},
    {"LWGEOM_GetLastWarningMsg", 0, fnct_LWGEOM_GetLastWarningMsg, nullptr, nullptr, N, S, SqlProvider::SqlFunctions},
    {"MakeValid", 1, fnct_MakeValid, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_MakeValid", 1, fnct_MakeValid, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"MakeValidDiscarded", 1, fnct_MakeValidDiscarded, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_MakeValidDiscarded", 1, fnct_MakeValidDiscarded, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"Segmentize", 2, fnct_Segmentize, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_Segmentize", 2, fnct_Segmentize, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"Azimuth", 2, fnct_Azimuth, nullptr, nullptr, N, S, SqlProvider::SqlFunctions},
    {"ST_Azimuth", 2, fnct_Azimuth, nullptr, nullptr, N, S, SqlProvider::SqlFunctions},
    {"Project", 3, fnct_Project, nullptr, nullptr, N, S, SqlProvider::SqlFunctions},
    {"ST_Project", 3, fnct_Project, nullptr, nullptr, N, S, SqlProvider::SqlFunctions},
    {"GeoHash", 1, fnct_GeoHash, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"GeoHash", 2, fnct_GeoHash, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_GeoHash", 1, fnct_GeoHash, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_GeoHash", 2, fnct_GeoHash, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"AsX3D", 1, fnct_AsX3D, nullptr, nullptr, N, S, SqlProvider::SqlFunctions},
    {"AsX3D", 2, fnct_AsX3D, nullptr, nullptr, N, S, SqlProvider::SqlFunctions},
    {"AsX3D", 3, fnct_AsX3D, nullptr, nullptr, N, S, SqlProvider::SqlFunctions},
    {"AsX3D", 4, fnct_AsX3D, nullptr, nullptr, N, S, SqlProvider::SqlFunctions},
    {"ST_AsX3D", 1, fnct_AsX3D, nullptr, nullptr, N, S, SqlProvider::SqlFunctions},
    {"ST_AsX3D", 2, fnct_AsX3D, nullptr, nullptr, N, S, SqlProvider::SqlFunctions},
    {"ST_AsX3D", 3, fnct_AsX3D, nullptr, nullptr, N, S, SqlProvider::SqlFunctions},
    {"ST_AsX3D", 4, fnct_AsX3D, nullptr, nullptr, N, S, SqlProvider::SqlFunctions},
    {"ST_3DDistance", 2, fnct_ST_3DDistance, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"MaxDistance", 2, fnct_MaxDistance, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_MaxDistance", 2, fnct_MaxDistance, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_3DMaxDistance", 2, fnct_ST_3DMaxDistance, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"Split", 2, fnct_Split, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_Split", 2, fnct_Split, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"SplitLeft", 2, fnct_SplitLeft, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_SplitLeft", 2, fnct_SplitLeft, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"SplitRight", 2, fnct_SplitRight, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_SplitRight", 2, fnct_SplitRight, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_Node", 1, fnct_ST_Node, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"SelfIntersections", 1, fnct_SelfIntersections, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"ST_SelfIntersections", 1, fnct_SelfIntersections, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
    {"Area", 2, fnct_Area, nullptr, nullptr, N, S, SqlProvider::SqlFunctions},
    {"ST_Area", 2, fnct_Area, nullptr, nullptr, N, S, SqlProvider::SqlFunctions},
};

// The automatic cast.
inline constexpr SqlRegistration kAutomagicRows[] = {
    {"CastAutomagic", 1, fnct_CastAutomagic, nullptr, nullptr, N, S, SqlProvider::SqlFunctions, INNOCUOUS},
};

}  // namespace rows
}  // namespace quorvex::sqlfn

#endif
