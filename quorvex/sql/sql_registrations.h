// Internal: the blocks of registration rows of this folder. Each topic file writes its rows
// beside its callbacks (quorvex/runtime/registry_rows.hpp); quorvex/sql_surface.cpp registers
// the blocks in order. A new function is a row in its topic file's block.
#ifndef QUORVEX_SQL_SQL_REGISTRATIONS_H
#define QUORVEX_SQL_SQL_REGISTRATIONS_H

#include "quorvex/runtime/registry.h"
#include "quorvex/runtime/runtime.h"

namespace quorvex::sqlfn {

extern const SqlRowBlock kCapabilitiesBlock;           // sql_capabilities.cpp
extern const SqlRowBlock kAsTextBlock;                 // sql_output.cpp
extern const SqlRowBlock kGeomFromGmlBlock;            // sql_transform.cpp
extern const SqlRowBlock kAsGeoJSONBlock;              // sql_output.cpp
extern const SqlRowBlock kGeomFromGeoJSONBlock;        // sql_transform.cpp
extern const SqlRowBlock kAsFGFBlock;                  // sql_output.cpp
extern const SqlRowBlock kGeomFromEWKBBlock;           // sql_transform.cpp
extern const SqlRowBlock kAsBinaryBlock;               // sql_output.cpp
extern const SqlRowBlock kGeomFromTextBlock;           // sql_parsing.cpp
extern const SqlRowBlock kCompressGeometryBlock;       // sql_casts.cpp
extern const SqlRowBlock kValuesBlock;                 // sql_values.cpp
extern const SqlRowBlock kCastToPointBlock;            // sql_casts.cpp
extern const SqlRowBlock kDimensionBlock;              // sql_types.cpp
extern const SqlRowBlock kEnvelopeBlock;               // sql_mbr.cpp
extern const SqlRowBlock kCoordinatesBlock;            // sql_accessors.cpp
extern const SqlRowBlock kMinXBlock;                   // sql_mbr.cpp
extern const SqlRowBlock kMinZBlock;                   // sql_types.cpp
extern const SqlRowBlock kMaxXBlock;                   // sql_mbr.cpp
extern const SqlRowBlock kMaxZBlock;                   // sql_types.cpp
extern const SqlRowBlock kNumPointsBlock;              // sql_accessors.cpp
extern const SqlRowBlock kMbrRelationsBlock;           // sql_mbr_relations.cpp
extern const SqlRowBlock kBuildMbrBlock;               // sql_mbr.cpp
extern const SqlRowBlock kConstructorsBlock;           // sql_constructors.cpp
extern const SqlRowBlock kCurvesBlock;                 // sql_curves.cpp
extern const SqlRowBlock kCollectBlock;                // sql_parsing.cpp
extern const SqlRowBlock kBuildMbrFilterBlock;         // sql_mbr.cpp
extern const SqlRowBlock kLinesFromRingsBlock;         // sql_polygonize.cpp
extern const SqlRowBlock kPointCountsBlock;            // sql_accessors.cpp
extern const SqlRowBlock kGarsBlock;                   // sql_gars.cpp
extern const SqlRowBlock kEditBlock;                   // sql_edit.cpp
extern const SqlRowBlock kBuildAreaBlock;              // sql_polygonize.cpp
extern const SqlRowBlock kBlobKindsBlock;              // sql_blob_kinds.cpp
extern const SqlRowBlock kFilesBlock;                  // sql_files.cpp
extern const SqlRowBlock kUnitsBlock;                  // sql_units.cpp
extern const SqlRowBlock kMathBlock;                   // sql_math.cpp
extern const SqlRowBlock kTransformBlock;              // sql_transform.cpp
extern const SqlRowBlock kValidityBlock;               // sql_validity.cpp
extern const SqlRowBlock kGLengthBlock;                // sql_measures.cpp
extern const SqlRowBlock kOverlaysBlock;               // sql_overlays.cpp
extern const SqlRowBlock kRelateBlock;                 // sql_relate.cpp
extern const SqlRowBlock kOffsetCurveBlock;            // sql_geos_advanced.cpp
extern const SqlRowBlock kSharedPathsBlock;            // sql_linear_ref.cpp
extern const SqlRowBlock kCoversBlock;                 // sql_geos_advanced.cpp
extern const SqlRowBlock kLineInterpolatePointBlock;   // sql_linear_ref.cpp
extern const SqlRowBlock kSnapBlock;                   // sql_geos_advanced.cpp
extern const SqlRowBlock kSquareGridBlock;             // sql_grids_triangulation.cpp
extern const SqlRowBlock kLinesCutAtNodesBlock;        // sql_geos_advanced.cpp
extern const SqlRowBlock kDelaunayTriangulationBlock;  // sql_grids_triangulation.cpp
extern const SqlRowBlock kLwgeomMessagesBlock;         // sql_lwgeom_messages.cpp
extern const SqlRowBlock kLwgeomOpsBlock;              // sql_lwgeom_ops.cpp
extern const SqlRowBlock kAreaBlock;                   // sql_measures.cpp
extern const SqlRowBlock kCastAutomagicBlock;          // sql_casts.cpp

}  // namespace quorvex::sqlfn

#endif
