// EXIF tag accessors: lookups, typed getters, tag names, human-readable texts of the
// well-known tags and the GPS position.
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

#include "quorvex/formats/formats.h"
#include "quorvex/formats/formats_internal.hpp"
#include "quorvex/geometry/geometry_internal.h"

using quorvex::formats::equalsIgnoringCase;

namespace {

// One row of a table that tagName scans from the top. Ids are unique keys for that scan but names
// are not: 0x920B and 0xA20B both read "FlashEnergy", so a name alone does not identify an id.
struct Name {
  unsigned id;
  const char *name;
};

// The name tables are kept filled to the line.
// clang-format off
const Name kTagNames[] = {
    {0x000B, "ACDComment"}, {0x00FE, "NewSubFile"}, {0x00FF, "SubFile"}, {0x0100, "ImageWidth"},
    {0x0101, "ImageLength"}, {0x0102, "BitsPerSample"}, {0x0103, "Compression"},
    {0x0106, "PhotometricInterpretation"}, {0x010A, "FillOrder"}, {0x010D, "DocumentName"},
    {0x010E, "ImageDescription"}, {0x010F, "Make"}, {0x0110, "Model"}, {0x0111, "StripOffsets"},
    {0x0112, "Orientation"}, {0x0115, "SamplesPerPixel"}, {0x0116, "RowsPerStrip"}, {0x0117, "StripByteCounts"},
    {0x0118, "MinSampleValue"}, {0x0119, "MaxSampleValue"}, {0x011A, "XResolution"}, {0x011B, "YResolution"},
    {0x011C, "PlanarConfiguration"}, {0x011D, "PageName"}, {0x011E, "XPosition"}, {0x011F, "YPosition"},
    {0x0120, "FreeOffsets"}, {0x0121, "FreeByteCounts"}, {0x0122, "GrayResponseUnit"},
    {0x0123, "GrayResponseCurve"}, {0x0124, "T4Options"}, {0x0125, "T6Options"}, {0x0128, "ResolutionUnit"},
    {0x0129, "PageNumber"}, {0x012D, "TransferFunction"}, {0x0131, "Software"}, {0x0132, "DateTime"},
    {0x013B, "Artist"}, {0x013C, "HostComputer"}, {0x013D, "Predictor"}, {0x013E, "WhitePoint"},
    {0x013F, "PrimaryChromaticities"}, {0x0140, "ColorMap"}, {0x0141, "HalfToneHints"}, {0x0142, "TileWidth"},
    {0x0143, "TileLength"}, {0x0144, "TileOffsets"}, {0x0145, "TileByteCounts"}, {0x014A, "SubIFD"},
    {0x014C, "InkSet"}, {0x014D, "InkNames"}, {0x014E, "NumberOfInks"}, {0x0150, "DotRange"},
    {0x0151, "TargetPrinter"}, {0x0152, "ExtraSample"}, {0x0153, "SampleFormat"}, {0x0154, "SMinSampleValue"},
    {0x0155, "SMaxSampleValue"}, {0x0156, "TransferRange"}, {0x0157, "ClipPath"}, {0x0158, "XClipPathUnits"},
    {0x0159, "YClipPathUnits"}, {0x015A, "Indexed"}, {0x015B, "JPEGTables"}, {0x015F, "OPIProxy"},
    {0x0200, "JPEGProc"}, {0x0201, "JPEGInterchangeFormat"}, {0x0202, "JPEGInterchangeFormatLength"},
    {0x0203, "JPEGRestartInterval"}, {0x0205, "JPEGLosslessPredictors"}, {0x0206, "JPEGPointTransforms"},
    {0x0207, "JPEGQTables"}, {0x0208, "JPEGDCTables"}, {0x0209, "JPEGACTables"}, {0x0211, "YCbCrCoefficients"},
    {0x0212, "YCbCrSubSampling"}, {0x0213, "YCbCrPositioning"}, {0x0214, "ReferenceBlackWhite"},
    {0x02BC, "ExtensibleMetadataPlatform"}, {0x0301, "Gamma"}, {0x0302, "ICCProfileDescriptor"},
    {0x0303, "SRGBRenderingIntent"}, {0x0320, "ImageTitle"}, {0x1000, "RelatedImageFileFormat"},
    {0x5001, "ResolutionXUnit"}, {0x5002, "ResolutionYUnit"}, {0x5003, "ResolutionXLengthUnit"},
    {0x5004, "ResolutionYLengthUnit"}, {0x5005, "PrintFlags"}, {0x5006, "PrintFlagsVersion"},
    {0x5007, "PrintFlagsCrop"}, {0x5008, "PrintFlagsBleedWidth"}, {0x5009, "PrintFlagsBleedWidthScale"},
    {0x500A, "HalftoneLPI"}, {0x500B, "HalftoneLPIUnit"}, {0x500C, "HalftoneDegree"}, {0x500D, "HalftoneShape"},
    {0x500E, "HalftoneMisc"}, {0x500F, "HalftoneScreen"}, {0x5010, "JPEGQuality"}, {0x5011, "GridSize"},
    {0x5012, "ThumbnailFormat"}, {0x5013, "ThumbnailWidth"}, {0x5014, "ThumbnailHeight"},
    {0x5015, "ThumbnailColorDepth"}, {0x5016, "ThumbnailPlanes"}, {0x5017, "ThumbnailRawBytes"},
    {0x5018, "ThumbnailSize"}, {0x5019, "ThumbnailCompressedSize"}, {0x501A, "ColorTransferFunction"},
    {0x501B, "ThumbnailData"}, {0x5020, "ThumbnailImageWidth"}, {0x5021, "ThumbnailImageHeight"},
    {0x5022, "ThumbnailBitsPerSample"}, {0x5023, "ThumbnailCompression"}, {0x5024, "ThumbnailPhotometricInterp"},
    {0x5025, "ThumbnailImageDescription"}, {0x5026, "ThumbnailEquipMake"}, {0x5027, "ThumbnailEquipModel"},
    {0x5028, "ThumbnailStripOffsets"}, {0x5029, "ThumbnailOrientation"}, {0x502A, "ThumbnailSamplesPerPixel"},
    {0x502B, "ThumbnailRowsPerStrip"}, {0x502C, "ThumbnailStripBytesCount"}, {0x502D, "ThumbnailResolutionX"},
    {0x502E, "ThumbnailResolutionY"}, {0x502F, "ThumbnailPlanarConfig"}, {0x5030, "ThumbnailResolutionUnit"},
    {0x5031, "ThumbnailTransferFunction"}, {0x5032, "ThumbnailSoftwareUsed"}, {0x5033, "ThumbnailDateTime"},
    {0x5034, "ThumbnailArtist"}, {0x5035, "ThumbnailWhitePoint"}, {0x5036, "ThumbnailPrimaryChromaticities"},
    {0x5037, "ThumbnailYCbCrCoefficients"}, {0x5038, "ThumbnailYCbCrSubsampling"},
    {0x5039, "ThumbnailYCbCrPositioning"}, {0x503A, "ThumbnailRefBlackWhite"}, {0x503B, "ThumbnailCopyRight"},
    {0x5090, "LuminanceTable"}, {0x5091, "ChrominanceTable"}, {0x5100, "FrameDelay"}, {0x5101, "LoopCount"},
    {0x5110, "PixelUnit"}, {0x5111, "PixelPerUnitX"}, {0x5112, "PixelPerUnitY"}, {0x5113, "PaletteHistogram"},
    {0x800D, "ImageID"}, {0x80E3, "Matteing"}, {0x80E4, "DataType"}, {0x80E5, "ImageDepth"}, {0x80E6, "TileDepth"},
    {0x828D, "CFARepeatPatternDim"}, {0x828E, "CFAPattern"}, {0x828F, "BatteryLevel"}, {0x8298, "Copyright"},
    {0x829A, "ExposureTime"}, {0x829D, "FNumber"}, {0x83BB, "IPTC/NAA"}, {0x84E3, "IT8RasterPadding"},
    {0x84E5, "IT8ColorTable"}, {0x8649, "ImageResourceInformation"}, {0x8769, "Exif IFD Pointer"},
    {0x8773, "ICC_Profile"}, {0x8822, "ExposureProgram"}, {0x8824, "SpectralSensitivity"},
    {0x8825, "GPSInfo IFD Pointer"}, {0x8827, "ISOSpeedRatings"}, {0x8828, "OECF"}, {0x9000, "ExifVersion"},
    {0x9003, "DateTimeOriginal"}, {0x9004, "DateTimeDigitized"}, {0x9101, "ComponentsConfiguration"},
    {0x9102, "CompressedBitsPerPixel"}, {0x9201, "ShutterSpeedValue"}, {0x9202, "ApertureValue"},
    {0x9203, "BrightnessValue"}, {0x9204, "ExposureBiasValue"}, {0x9205, "MaxApertureValue"},
    {0x9206, "SubjectDistance"}, {0x9207, "MeteringMode"}, {0x9208, "LightSource"}, {0x9209, "Flash"},
    {0x920A, "FocalLength"}, {0x920B, "FlashEnergy"}, {0x920C, "SpatialFrequencyResponse"}, {0x920D, "Noise"},
    {0x920E, "FocalPlaneXResolution"}, {0x920F, "FocalPlaneYResolution"}, {0x9210, "FocalPlaneResolutionUnit"},
    {0x9211, "ImageNumber"}, {0x9212, "SecurityClassification"}, {0x9213, "ImageHistory"},
    {0x9214, "SubjectLocation"}, {0x9215, "ExposureIndex"}, {0x9216, "TIFF/EPStandardID"},
    {0x9217, "SensingMethod"}, {0x923F, "StoNits"}, {0x927C, "MakerNote"}, {0x9286, "UserComment"},
    {0x9290, "SubSecTime"}, {0x9291, "SubSecTimeOriginal"}, {0x9292, "SubSecTimeDigitized"},
    {0xA000, "FlashpixVersion"}, {0xA001, "ColorSpace"}, {0xA002, "ExifImageWidth"}, {0xA003, "ExifImageLength"},
    {0xA004, "RelatedSoundFile"}, {0xA005, "Interoperability IFD Pointer"}, {0xA20B, "FlashEnergy"},
    {0xA20C, "SpatialFrequencyResponse"}, {0xA20D, "Noise"}, {0xA20E, "FocalPlaneXResolution"},
    {0xA20F, "FocalPlaneYResolution"}, {0xA210, "FocalPlaneResolutionUnit"}, {0xA211, "ImageNumber"},
    {0xA212, "SecurityClassification"}, {0xA213, "ImageHistory"}, {0xA214, "SubjectLocation"},
    {0xA215, "ExposureIndex"}, {0xA216, "TIFF/EPStandardID"}, {0xA217, "SensingMethod"}, {0xA300, "FileSource"},
    {0xA301, "SceneType"}, {0xA302, "CFAPattern"}, {0xA401, "CustomRendered"}, {0xA402, "ExposureMode"},
    {0xA403, "WhiteBalance"}, {0xA404, "DigitalZoomRatio"}, {0xA405, "FocalLengthIn35mmFilm"},
    {0xA406, "SceneCaptureType"}, {0xA407, "GainControl"}, {0xA408, "Contrast"}, {0xA409, "Saturation"},
    {0xA40A, "Sharpness"}, {0xA40B, "DeviceSettingDescription"}, {0xA40C, "SubjectDistanceRange"},
    {0xA420, "ImageUniqueID"},
};

// Indexed directly by GPS tag id, so the order is the data: entry 0 is id 0, entry 11 is "GPSDOP",
// entry 30 is the last. Inserting or removing an entry in the middle renames every id after it,
// and a longer table needs the bound in tagName raised with it.
const char *const kGpsNames[] = {
    "GPSVersionID", "GPSLatitudeRef", "GPSLatitude", "GPSLongitudeRef", "GPSLongitude", "GPSAltitudeRef",
    "GPSAltitude", "GPSTimeStamp", "GPSSatellites", "GPSStatus", "GPSMeasureMode", "GPSDOP", "GPSSpeedRef",
    "GPSSpeed", "GPSTrackRef", "GPSTrack", "GPSImgDirectionRef", "GPSImgDirection", "GPSMapDatum",
    "GPSDestLatitudeRef", "GPSDestLatitude", "GPSDestLongitudeRef", "GPSDestLongitude", "GPSDestBearingRef",
    "GPSDestBearing", "GPSDestDistanceRef", "GPSDestDistance", "GPSProcessingMethod", "GPSAreaInformation",
    "GPSDateStamp", "GPSDifferential"};
// clang-format on

const char *tagName(const veskExifTag *tag) {
  // GPS ids overlap the ids of the other IFDs: 11 is "GPSDOP" here and "ACDComment" in kTagNames.
  // The Gps flag therefore has to pick the table before the id is looked at. TagId is unsigned, so
  // the upper bound alone keeps the index inside the 31 names.
  if (tag->Gps) return tag->TagId <= 30 ? kGpsNames[tag->TagId] : "UNKNOWN";
  for (const Name &n : kTagNames)
    if (n.id == tag->TagId) return n.name;
  return "UNKNOWN";
}

// Copies text into a caller's buffer of len bytes, cutting it if needed, and leaves it terminated.
// With len 5 "sRGB" fits whole; with len 4 the result is "sRG".
void copyOut(const char *text, char *buf, int len) {
  // Must come before the casts below: a negative len turned into size_t would look like a huge
  // buffer.
  if (buf == nullptr || len < 1) return;
  const std::size_t n = std::strlen(text);
  // Strictly less, because the terminator needs a byte too. On this path the bytes after the
  // terminator keep their old content.
  if (n < static_cast<std::size_t>(len)) {
    std::memcpy(buf, text, n + 1);
    return;
  }
  // The zero fill supplies the terminator, as the copy that follows stops one byte short of the
  // end.
  std::memset(buf, 0, static_cast<std::size_t>(len));
  std::memcpy(buf, text, static_cast<std::size_t>(len) - 1);
}

// Fixed-point text of a number as printf's "%1.<prec>f" gives it, whatever the locale.
std::string fixed(double v, int prec) {
  // The largest double has 309 digits before the point, so 400 bytes also hold a sign, the point
  // and the few decimals asked for in this file.
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof(buf), v, std::chars_format::fixed, prec);
  // to_chars reports a full buffer through ec rather than by throwing; the caller then gets an
  // empty string.
  if (r.ec != std::errc()) return std::string();
  return std::string(buf, r.ptr);
}

// Valid indexes are 0 to Count - 1, so a tag with Count 0 has none. The null test comes first and
// lets callers pass a null tag through.
bool inRange(const veskExifTag *t, int n) { return t != nullptr && n >= 0 && n < t->Count; }

// Shared body of the typed getters. The caller passes typeOk, whether the tag's type matches T,
// and values, the store that belongs to that type; both are already worked out for a null t. ok
// may be null. A failed read returns 0, which a stored 0 also does, so only ok tells the two
// apart.
template <typename T>
T get(const veskExifTag *t, int n, int *ok, bool typeOk, const T *values) {
  // The stores are filled according to Type, so a tag of another type has null here; the type test
  // and the null test each stop such a read before values[n].
  if (!typeOk || !inRange(t, n) || values == nullptr) {
    if (ok) *ok = 0;
    return 0;
  }
  if (ok) *ok = 1;
  return values[n];
}

// The words of a tag's SHORT codes.
struct CodeWords {
  // Compared for equality with the whole SHORT value, so a code without a row gives no text. Rows
  // are searched from the top and need not be sorted.
  unsigned code;
  const char *words;
};

// Codes start at 1; a stored 0 matches no row and yields an empty text.
constexpr CodeWords kOrientation[] = {{1, "Normal"},
                                      {2, "Mirrored"},
                                      {3, "Upsidedown"},
                                      {4, "Upsidedown Mirrored"},
                                      {5, "90 deg Clockwise Mirrored"},
                                      {6, "90 deg Counterclocwise"},
                                      {7, "90 deg Counterclocwise Mirrored"},
                                      {8, "90 deg Mirrored"}};
// Only codes 2 and 3 have words, so a tag holding 1 counts as having no readable text.
constexpr CodeWords kResolutionUnit[] = {{2, "Inches"}, {3, "Centimeters"}};
// Code 0 has a row of its own, so "Not defined" is a real answer and differs from the empty text
// given for 9 and above.
constexpr CodeWords kExposureProgram[] = {{0, "Not defined"},
                                          {1, "Manual"},
                                          {2, "Normal program"},
                                          {3, "Aperture priority"},
                                          {4, "Shutter priority"},
                                          {5, "Creative program (biased toward depth of field)"},
                                          {6, "Action program (biased toward fast shutter speed)"},
                                          {7, "Portrait mode (for closeup photos with the background out of focus)"},
                                          {8, "Landscape mode (for landscape photos with the background in focus)"}};
// The codes jump from 6 to 255, which is why the table is searched by code and not indexed.
constexpr CodeWords kMeteringMode[] = {{1, "Average"},      {2, "Center Weighted Average"},
                                       {3, "Spot"},         {4, "MultiSpot"},
                                       {5, "MultiSegment"}, {6, "Partial"},
                                       {255, "Other"}};
// Has gaps at 5 to 8 and at 16; these codes give an empty text and not "Unknown", which belongs to
// code 0 alone.
constexpr CodeWords kLightSource[] = {{0, "Unknown"},
                                      {1, "Daylight"},
                                      {2, "Fluorescent"},
                                      {3, "Tungsten (incandescent light)"},
                                      {4, "Flash"},
                                      {9, "Fine weather"},
                                      {10, "Cloudy weather"},
                                      {11, "Shade"},
                                      {12, "Daylight fluorescent (D 5700 - 7100K)"},
                                      {13, "Day white fluorescent (N 4600 - 5400K)"},
                                      {14, "Cool white fluorescent (W 3900 - 4500K)"},
                                      {15, "White fluorescent (WW 3200 - 3700K)"},
                                      {17, "Standard light A"},
                                      {18, "Standard light B"},
                                      {19, "Standard light C"},
                                      {20, "D55"},
                                      {21, "D65"},
                                      {22, "D75"},
                                      {23, "D50"},
                                      {24, "ISO studio tungsten"},
                                      {255, "other light source"}};
// Flash codes combine bits, but each combination is listed whole and nothing is decoded. The nine
// "Red Eye" rows are the nine fired-flash rows plus 64: 9 is "Compulsory Flash" and 73 is "Red
// Eye, Compulsory Flash". A combination without a row gives no text, so a new one needs its own
// entry.
constexpr CodeWords kFlash[] = {{0, "No Flash"},
                                {16, "No Flash"},
                                {24, "No Flash"},
                                {32, "No Flash"},
                                {1, "Flash"},
                                {5, "Flash, strobe return light not detected"},
                                {7, "Flash, strobe return light detected"},
                                {9, "Compulsory Flash"},
                                {13, "Compulsory Flash, Return light not detected"},
                                {15, "Compulsory Flash, Return light detected"},
                                {25, "Flash, Auto-Mode"},
                                {29, "Flash, Auto-Mode, Return light not detected"},
                                {31, "Flash, Auto-Mode, Return light detected"},
                                {65, "Red Eye"},
                                {69, "Red Eye, Return light not detected"},
                                {71, "Red Eye, Return light detected"},
                                {73, "Red Eye, Compulsory Flash"},
                                {77, "Red Eye, Compulsory Flash, Return light not detected"},
                                {79, "Red Eye, Compulsory Flash, Return light detected"},
                                {89, "Red Eye, Auto-Mode"},
                                {93, "Red Eye, Auto-Mode, Return light not detected"},
                                {95, "Red Eye, Auto-Mode, Return light detected"}};
// 65535 is the largest SHORT; it matches because oneShort widens the value to unsigned without a
// sign.
constexpr CodeWords kColorSpace[] = {{1, "sRGB"}, {65535, "Uncalibrated"}};
constexpr CodeWords kSensingMethod[] = {{1, "Not defined"},
                                        {2, "One Chip Color Area Sensor"},
                                        {3, "Two Chip Color Area Sensor"},
                                        {4, "Three Chip Color Area Sensor"},
                                        {5, "Color Sequential Area Sensor"},
                                        {7, "Trilinear Sensor"},
                                        {8, "Color Sequential Linear Sensor"}};
constexpr CodeWords kExposureMode[] = {{0, "Auto exposure"}, {1, "Manual exposure"}, {2, "Auto bracket"}};
constexpr CodeWords kWhiteBalance[] = {{0, "Auto"},        {1, "Sunny"}, {2, "Cloudy"}, {3, "Tungsten"},
                                       {4, "Fluorescent"}, {5, "Flash"}, {6, "Custom"}, {129, "Manual"}};
constexpr CodeWords kSceneCaptureType[] = {{0, "Standard"}, {1, "Landscape"}, {2, "Portrait"}, {3, "Night scene"}};
constexpr CodeWords kGainControl[] = {
    {0, "None"}, {1, "Low gain up"}, {2, "High gain up"}, {3, "Low gain down"}, {4, "High gain down"}};
// Serves two tags, 0xA408 and 0xA40A, so a change of wording here shows in both.
constexpr CodeWords kContrastOrSharpness[] = {{0, "Normal"}, {1, "Soft"}, {2, "Hard"}};
constexpr CodeWords kSaturation[] = {{0, "Normal"}, {1, "Low saturation"}, {2, "High saturation"}};
constexpr CodeWords kSubjectDistanceRange[] = {{0, "Unknown"}, {1, "Macro"}, {2, "Close view"}, {3, "Distant view"}};

// The one SHORT value of a tag, if that is what it has.
bool oneShort(const veskExifTag *t, unsigned &value) {
  // A SHORT tag with two or more values is refused rather than read by its first one. On failure
  // value is left alone, so callers start it at 0. t must not be null, which
  // veskExifTagGetHumanReadable checks before any text function runs.
  if (t->Type != 3 || t->Count != 1 || t->ShortValues == nullptr) return false;
  value = t->ShortValues[0];
  return true;
}

// The one RATIONAL (type 5) or SRATIONAL (type 10) value of a tag, if that is what it has.
bool oneRational(const veskExifTag *t, unsigned short type, double &value) {
  // Callers name the type they expect: 5 for values that cannot be negative, 10 where a minus sign
  // has a meaning, as in shutterSpeed and exposureBias.
  if (t->Type != type || t->Count != 1) return false;
  int ok = 0;
  // The getters also fail on a zero denominator, so ok carries both a bad read and an undefined
  // quotient back to the caller.
  value = type == 5 ? veskExifTagGetRationalValue(t, 0, &ok) : veskExifTagGetSignedRationalValue(t, 0, &ok);
  return ok != 0;
}

// A tag's text, "" when its value has none.
using TagText = std::string (*)(const veskExifTag *);

// The words of the tag's one SHORT code.
template <const auto &Words>
std::string codeWords(const veskExifTag *t) {
  // Words is bound to one table at compile time, which gives each table its own function of type
  // TagText and lets it sit in kTagTexts next to the handwritten ones.
  unsigned s = 0;
  if (!oneShort(t, s)) return "";
  for (const CodeWords &w : Words)
    if (w.code == s) return w.words;
  return "";
}

// The tag's one SHORT value followed by unit.
template <const char *Unit>
std::string shortWithUnit(const veskExifTag *t) {
  unsigned s = 0;
  // Unit brings its own leading space: 200 with kIso becomes "200 ISO".
  return oneShort(t, s) ? std::to_string(s) + Unit : "";
}

std::string exposureTime(const veskExifTag *t) {
  double v = 0;
  if (!oneRational(t, 5, v)) return "";
  // Below one second the value is shown as a fraction with the reciprocal rounded to a whole
  // number: 1/125 is 0.008 and gives "1/125 sec". From one second up it is printed directly, so
  // 10/2 gives "5 sec".
  return v < 1.0 ? "1/" + fixed(1.0 / v, 0) + " sec" : fixed(v, 0) + " sec";
}

std::string fNumber(const veskExifTag *t) {
  double v = 0;
  // One decimal: 28/10 gives "F 2.8".
  return oneRational(t, 5, v) ? "F " + fixed(v, 1) : "";
}

// The APEX shutter speed Tv as an exposure time: 2^-Tv seconds.
std::string shutterSpeed(const veskExifTag *t) {
  double v = 0;
  if (!oneRational(t, 10, v)) return "";
  // The constant is ln 2, so x is 2^Tv, the reciprocal of the exposure time. Tv 6.97 gives about
  // 125.4.
  double x = std::exp(v * 0.6931471805599453);
  // Drops the fraction for the "1/x" form, so 125.4 ends as "1/125 sec". Values below 1 must keep
  // theirs, since flooring them would give 0 and the next line divides by x.
  if (x > 1.0) x = std::floor(x);
  // A negative Tv means more than a second: Tv -2 gives x = 0.25 and the text "4 sec".
  if (x < 1.0) return fixed(quorvex::math_round(1.0 / x), 0) + " sec";
  return "1/" + fixed(x, 0) + " sec";
}

// The APEX aperture Av as an f-number: 2^(Av/2).
std::string aperture(const veskExifTag *t) {
  double v = 0;
  // Half the exponent of shutterSpeed, as Av counts in squares of the f-number: Av 5 gives 2^2.5,
  // about 5.66, and the text "F 5.7". Also used for tag 0x9205.
  return oneRational(t, 5, v) ? "F " + fixed(std::exp(v * 0.6931471805599453 / 2.0), 1) : "";
}

std::string exposureBias(const veskExifTag *t) {
  double v = 0;
  // Read as a signed rational, since a bias may go either way: -1/3 gives "-0.33 EV". A positive
  // bias carries no plus sign.
  return oneRational(t, 10, v) ? fixed(v, 2) + " EV" : "";
}

std::string focalLength(const veskExifTag *t) {
  double v = 0;
  return oneRational(t, 5, v) ? fixed(v, 1) + " mm" : "";
}

// An image dimension, SHORT or LONG.
std::string pixels(const veskExifTag *t) {
  unsigned s = 0;
  if (oneShort(t, s)) return std::to_string(s) + " pixels";
  // Reached when the tag is not a single SHORT. LongValues is filled for type 4 only, so the type
  // is tested before the store.
  if (t->Type == 4 && t->Count == 1 && t->LongValues) return std::to_string(t->LongValues[0]) + " pixels";
  return "";
}

// Named arrays because a string literal cannot be a template argument for shortWithUnit.
constexpr char kIso[] = " ISO", kMillimetres[] = " mm";

// The tags with a text, by tag id (whichever IFD holds them).
constexpr struct {
  // Rows are matched by id alone, without the Gps flag. The named GPS ids end at 30, below the
  // smallest id here, 0x0112, so those tags find no row.
  unsigned short tag;
  // Called with a non-null tag. It checks type and count itself and returns "" when they do not
  // suit, so a row does not promise a text.
  TagText text;
} kTagTexts[] = {
    {0x0112, codeWords<kOrientation>},
    {0x0128, codeWords<kResolutionUnit>},
    {0x829A, exposureTime},
    {0x829D, fNumber},
    {0x8822, codeWords<kExposureProgram>},
    {0x8827, shortWithUnit<kIso>},
    {0x9201, shutterSpeed},
    {0x9202, aperture},
    {0x9204, exposureBias},
    {0x9205, aperture},
    {0x9207, codeWords<kMeteringMode>},
    {0x9208, codeWords<kLightSource>},
    {0x9209, codeWords<kFlash>},
    {0x920A, focalLength},
    {0xA001, codeWords<kColorSpace>},
    {0xA002, pixels},
    {0xA003, pixels},
    {0xA217, codeWords<kSensingMethod>},
    {0xA402, codeWords<kExposureMode>},
    {0xA403, codeWords<kWhiteBalance>},
    {0xA405, shortWithUnit<kMillimetres>},
    {0xA406, codeWords<kSceneCaptureType>},
    {0xA407, codeWords<kGainControl>},
    {0xA408, codeWords<kContrastOrSharpness>},
    {0xA409, codeWords<kSaturation>},
    {0xA40A, codeWords<kContrastOrSharpness>},
    {0xA40C, codeWords<kSubjectDistanceRange>},
};

// An id without a row and a row whose function cannot use the value both give "", which the
// exported getter reports as failure.
std::string humanReadable(const veskExifTag *t) {
  for (const auto &row : kTagTexts)
    if (row.tag == t->TagId) return row.text(t);
  return "";
}

// Filled by gatherGps. The letters stay 0 until a reference tag is found; v has no initial value
// and may be read only after gatherGps has returned true.
struct GpsPosition {
  char latRef = 0, lonRef = 0;
  double v[6];  // latitude d, m, s; longitude d, m, s
};

// Parses the BLOB afresh on each call and gathers letters and numbers from the GPS tags in list
// order; if a tag occurs twice, the later usable value wins. It owns the list it obtains and
// copies what it needs out of it.
bool gatherGps(const unsigned char *blob, int size, GpsPosition &g) {
  if (blob == nullptr || size <= 0) return false;
  veskExifTagList *list = veskGetExifTags(blob, size);
  if (list == nullptr) return false;
  // Marks all six numbers as missing. The values stored later are quotients of unsigned numbers
  // and never negative, so none can equal the marker.
  for (double &x : g.v) x = -VESK_LARGEST_DOUBLE;
  for (const veskExifTag *t = list->First; t != nullptr; t = t->Next) {
    if (!t->Gps) continue;
    // The first character can be read even if Count is 0, because decodeValues stores type 2 text
    // with a terminator of its own.
    if ((t->TagId == 1 || t->TagId == 3) && t->Type == 2 && t->StringValue) {
      (t->TagId == 1 ? g.latRef : g.lonRef) = t->StringValue[0];
    } else if ((t->TagId == 2 || t->TagId == 4) && t->Type == 5 && t->Count == 3) {
      // Latitude fills v[0] to v[2] and longitude v[3] to v[5]; the Count of 3 tested above
      // matches the three slots.
      double *dst = g.v + (t->TagId == 2 ? 0 : 3);
      for (int i = 0; i < 3; i++) {
        int ok = 0;
        const double x = veskExifTagGetRationalValue(t, i, &ok);
        // A part with a zero denominator is not stored. Its slot keeps the marker unless another
        // tag fills it, and the whole position is then rejected at the end.
        if (ok) dst[i] = x;
      }
    }
  }
  // Freed before the checks so that the returns below need no cleanup of their own; g holds only
  // copies.
  veskExifTagsFree(list);
  if (!(g.latRef == 'N' || g.latRef == 'S' || g.lonRef == 'E' || g.lonRef == 'W')) return false;
  for (double x : g.v)
    if (x == -VESK_LARGEST_DOUBLE) return false;
  return true;
}

// Adds the parts in millionths of a degree and scales back at the end. For 52, 30, 36 that is
// 52000000 + 30000000 / 60 + 36000000 / 3600 = 52510000, so 52.51, or -52.51 with sign -1.
double decimalDegrees(const double *dms, double sign) {
  return quorvex::math_round(quorvex::math_round(dms[0] * 1000000.0) + quorvex::math_round(dms[1] * 1000000.0) / 60.0 +
                             quorvex::math_round(dms[2] * 1000000.0) / 3600.0) *
         (sign / 1000000.0);
}

}  // namespace

extern "C" {

// Skips GPS tags, whose ids mean something else. The first match in list order is returned, so an
// id found in both IFD0 and the Exif sub-IFD resolves to IFD0, which is read first. The tag still
// belongs to the list and is gone after veskExifTagsFree.
veskExifTag *veskGetExifTagById(const veskExifTagList *list, unsigned short id) {
  if (list == nullptr) return nullptr;
  for (veskExifTag *t = list->First; t != nullptr; t = t->Next)
    if (!t->Gps && t->TagId == id) return t;
  return nullptr;
}

// The counterpart for GPS tags: id 2 is the latitude here, while veskGetExifTagById would look for
// a tag 2 outside the GPS sub-IFD.
veskExifTag *veskGetExifGpsTagById(const veskExifTagList *list, unsigned short id) {
  if (list == nullptr) return nullptr;
  for (veskExifTag *t = list->First; t != nullptr; t = t->Next)
    if (t->Gps && t->TagId == id) return t;
  return nullptr;
}

// Compares the name of each tag, ignoring case, and searches GPS and other tags together. As
// several ids share a name, the list order decides which is returned; "UNKNOWN" finds the first
// tag that has no name in the tables.
veskExifTag *veskGetExifTagByName(const veskExifTagList *list, const char *name) {
  if (list == nullptr || name == nullptr) return nullptr;
  for (veskExifTag *t = list->First; t != nullptr; t = t->Next) {
    // Every table name is far shorter than 128 characters, so no name is cut before the
    // comparison.
    char buf[128];
    veskExifTagGetName(t, buf, sizeof(buf));
    if (equalsIgnoringCase(buf, name)) return t;
  }
  return nullptr;
}

// This accessor and the next four read the tag directly and require a non-null pointer, unlike the
// value getters below, which report a null tag through ok.
unsigned short veskExifTagGetId(const veskExifTag *tag) { return tag->TagId; }
int veskIsExifGpsTag(const veskExifTag *tag) { return tag->Gps ? 1 : 0; }
unsigned short veskExifTagGetValueType(const veskExifTag *tag) { return tag->Type; }
unsigned short veskExifTagGetNumValues(const veskExifTag *tag) { return tag->Count; }

void veskExifTagGetName(const veskExifTag *tag, char *str, int len) { copyOut(tagName(tag), str, len); }

// Types 1, 6 and 7 share one byte store and come back unsigned, so a signed byte of -1 reads as
// 255. The null tests on t have to stand in the arguments, because these are evaluated before get
// can look at t.
unsigned char veskExifTagGetByteValue(const veskExifTag *t, int n, int *ok) {
  return get<unsigned char>(t, n, ok, t && (t->Type == 1 || t->Type == 6 || t->Type == 7), t ? t->ByteValue : nullptr);
}
unsigned short veskExifTagGetShortValue(const veskExifTag *t, int n, int *ok) {
  return get<unsigned short>(t, n, ok, t && t->Type == 3, t ? t->ShortValues : nullptr);
}
unsigned int veskExifTagGetLongValue(const veskExifTag *t, int n, int *ok) {
  return get<unsigned int>(t, n, ok, t && t->Type == 4, t ? t->LongValues : nullptr);
}
// The first number of the pair, the numerator; veskExifTagGetRational2Value gives the denominator.
// Both return the raw numbers, so a pair such as 0/0 can still be read here although it has no
// quotient.
unsigned int veskExifTagGetRational1Value(const veskExifTag *t, int n, int *ok) {
  return get<unsigned int>(t, n, ok, t && t->Type == 5, t ? t->LongRationals1 : nullptr);
}
unsigned int veskExifTagGetRational2Value(const veskExifTag *t, int n, int *ok) {
  return get<unsigned int>(t, n, ok, t && t->Type == 5, t ? t->LongRationals2 : nullptr);
}
double veskExifTagGetRationalValue(const veskExifTag *t, int n, int *ok) {
  // Local flags are needed because the caller's ok may be null and both halves must be known to be
  // good.
  int k1 = 0, k2 = 0;
  const unsigned a = veskExifTagGetRational1Value(t, n, &k1), b = veskExifTagGetRational2Value(t, n, &k2);
  if (!k1 || !k2 || b == 0) {
    if (ok) *ok = 0;
    return 0.0;
  }
  if (ok) *ok = 1;
  // Divides as doubles, since integer division would make 1/3 zero. A double holds every 32-bit
  // integer exactly, so only the quotient is rounded.
  return static_cast<double>(a) / static_cast<double>(b);
}
short veskExifTagGetSignedShortValue(const veskExifTag *t, int n, int *ok) {
  return get<short>(t, n, ok, t && t->Type == 8, t ? t->SignedShortValues : nullptr);
}
int veskExifTagGetSignedLongValue(const veskExifTag *t, int n, int *ok) {
  return get<int>(t, n, ok, t && t->Type == 9, t ? t->SignedLongValues : nullptr);
}
int veskExifTagGetSignedRational1Value(const veskExifTag *t, int n, int *ok) {
  return get<int>(t, n, ok, t && t->Type == 10, t ? t->SignedLongRationals1 : nullptr);
}
int veskExifTagGetSignedRational2Value(const veskExifTag *t, int n, int *ok) {
  return get<int>(t, n, ok, t && t->Type == 10, t ? t->SignedLongRationals2 : nullptr);
}
// Works like the unsigned form on the type 10 stores. Dividing as doubles also avoids the integer
// overflow of the smallest int divided by -1.
double veskExifTagGetSignedRationalValue(const veskExifTag *t, int n, int *ok) {
  int k1 = 0, k2 = 0;
  const int a = veskExifTagGetSignedRational1Value(t, n, &k1), b = veskExifTagGetSignedRational2Value(t, n, &k2);
  if (!k1 || !k2 || b == 0) {
    if (ok) *ok = 0;
    return 0.0;
  }
  if (ok) *ok = 1;
  return static_cast<double>(a) / static_cast<double>(b);
}
float veskExifTagGetFloatValue(const veskExifTag *t, int n, int *ok) {
  return get<float>(t, n, ok, t && t->Type == 11, t ? t->FloatValues : nullptr);
}
double veskExifTagGetDoubleValue(const veskExifTag *t, int n, int *ok) {
  return get<double>(t, n, ok, t && t->Type == 12, t ? t->DoubleValues : nullptr);
}

// On failure str is left as it was, so callers must look at ok before using it. A text cut to fit
// len still counts as success, and text after an embedded zero byte is not copied, as copyOut
// measures with strlen.
void veskExifTagGetStringValue(const veskExifTag *tag, char *str, int len, int *ok) {
  if (tag == nullptr || tag->Type != 2 || tag->StringValue == nullptr) {
    if (ok) *ok = 0;
    return;
  }
  if (ok) *ok = 1;
  copyOut(tag->StringValue, str, len);
}

void veskExifTagGetHumanReadable(const veskExifTag *tag, char *str, int len, int *ok) {
  std::string text;
  if (tag != nullptr) {
    // Building the text allocates memory and can throw; this function has C linkage, so the
    // exception ends here and becomes an empty text.
    try {
      text = humanReadable(tag);
    } catch (...) {
      text.clear();
    }
  }
  // Covers a null tag, a tag without a text and a failed allocation alike. str is not written in
  // these cases.
  if (text.empty()) {
    if (ok) *ok = 0;
    return;
  }
  if (ok) *ok = 1;
  copyOut(text.c_str(), str, len);
}

// Returns 1 and writes both results, or returns 0 and writes neither. Both pointers must be valid
// on success. South and west come out negative, the sign being chosen from the reference letters.
int veskGetGpsCoords(const unsigned char *blob, int size, double *longitude, double *latitude) {
  GpsPosition g;
  if (!gatherGps(blob, size, g)) return 0;
  *latitude = decimalDegrees(g.v, g.latRef == 'S' ? -1.0 : 1.0);
  *longitude = decimalDegrees(g.v + 3, g.lonRef == 'W' ? -1.0 : 1.0);
  return 1;
}

int veskGetGpsLatLong(const unsigned char *blob, int size, char *latlong, int len) {
  // Done before parsing, so that a failed call leaves an empty string instead of old content.
  if (latlong != nullptr && len > 0) *latlong = '\0';
  GpsPosition g;
  if (!gatherGps(blob, size, g)) return 0;
  // Prints degrees, minutes and seconds as stored, without conversion, for example "N 52.00 30.00
  // 36.00 / E 13.00 24.00 0.00".
  const std::string text = std::string(1, g.latRef) + " " + fixed(g.v[0], 2) + " " + fixed(g.v[1], 2) + " " +
                           fixed(g.v[2], 2) + " / " + std::string(1, g.lonRef) + " " + fixed(g.v[3], 2) + " " +
                           fixed(g.v[4], 2) + " " + fixed(g.v[5], 2);
  // Cuts the text to len and writes nothing for a null buffer; the return value is 1 either way,
  // as it reports that a position was found.
  copyOut(text.c_str(), latlong, len);
  return 1;
}

}  // extern "C"
