/*
 * Builders behind the grammar actions of the WKT, EWKT and GeoJSON parsers. Every object
 * a builder makes is registered at once; every object it consumes is forgotten before it
 * is freed or attached, so that a failed parse frees exactly what nobody owns.
 * A NULL input (an allocation that failed earlier) gives NULL and leaves the parse failed.
 */
#ifndef QUORVEX_PARSERS_GEOM_BUILDERS_H
#define QUORVEX_PARSERS_GEOM_BUILDERS_H

#include "quorvex/geometry/geometry.h"
#include "quorvex/parsers/engine.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Registry codes of the geometry grammars. */
#define VB_CODE_POINT 1
#define VB_CODE_LINESTRING 2
#define VB_CODE_POLYGON 3
#define VB_CODE_RING 4
#define VB_CODE_COLLECTION 5

/* The free routines of those codes, indexed by code. */
extern const veskRegistryFree vesk_vb_free_by_code[6];

veskPoint *vesk_vb_point(veskParseState *state, int model, double x, double y, double z, double m);
veskPoint *vesk_vb_chain_point(veskPoint *first, veskPoint *rest);
/* Appends one point to a chain (either may be NULL); the chain's first point keeps the last
 * one in its Prev, so that a list read left to right grows at constant cost. */
veskPoint *vesk_vb_append_point(veskPoint *chain, veskPoint *last);
veskLinestring *vesk_vb_chain_line(veskLinestring *first, veskLinestring *rest);
veskRing *vesk_vb_chain_ring(veskRing *first, veskRing *rest);
veskPolygon *vesk_vb_chain_polygon(veskPolygon *first, veskPolygon *rest);
veskGeomColl *vesk_vb_chain_coll(veskGeomColl *first, veskGeomColl *rest);

veskLinestring *vesk_vb_linestring(veskParseState *state, int model, veskPoint *points);
veskRing *vesk_vb_ring(veskParseState *state, int model, veskPoint *points);
veskPolygon *vesk_vb_polygon(veskParseState *state, veskRing *rings);

veskGeomColl *vesk_vb_point_coll(veskParseState *state, int model, veskPoint *point);
veskGeomColl *vesk_vb_line_coll(veskParseState *state, int model, veskLinestring *line);
veskGeomColl *vesk_vb_polygon_coll(veskParseState *state, int model, veskPolygon *polygon);
veskGeomColl *vesk_vb_multipoint(veskParseState *state, int model, veskPoint *points);
veskGeomColl *vesk_vb_multiline(veskParseState *state, int model, veskLinestring *lines);
veskGeomColl *vesk_vb_multipolygon(veskParseState *state, int model, veskPolygon *polygons);
veskGeomColl *vesk_vb_collection(veskParseState *state, int model, veskGeomColl *members);
veskGeomColl *vesk_vb_with_srid(veskGeomColl *geom, int srid);
void vesk_vb_result(veskParseState *state, veskGeomColl *geom);

/* Ends a parse of a geometry grammar: frees what a failed parse left, checks the result
 * (points, lines of 2 vertices, rings of 4) and computes its rectangles. */
veskGeomColl *vesk_vb_finish(veskParseState *state);

#ifdef __cplusplus
}
#endif

#endif
