// Coverage styles and group styles parsed from SE and SLD documents.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "halvane/coverage/coverage.h"

namespace {

// The style and group style creators are handed malloc copies that the tests never free, not even
// when creation fails. A string literal must therefore not be passed to them directly. Null passes
// through, for an argument that is left out.
char *dup(const char *text) {
  if (text == nullptr) return nullptr;
  char *out = static_cast<char *>(std::malloc(std::strlen(text) + 1));
  std::strcpy(out, text);
  return out;
}

// A file that can't be opened yields an empty string. An empty document is refused, so the test
// then stops at its check for a null style.
std::string fixture(const char *name) {
  std::ifstream in(std::string(ORVANTA_SOURCE_DIR) + "/tests/halvane/coverage/styles/" + name);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The member s is null when the document is refused, so tests check it before they call a getter.
struct Style {
  hv2_coverage_style *s;
  explicit Style(const std::string &xml)
      : s(hv2_create_coverage_style(dup("st"), dup("T"), nullptr, dup(xml.c_str()))) {}
  ~Style() { hv2_destroy_coverage_style(s); }
};

TEST(CoverageStyle, TripleBandsWithContrast) {
  Style st(fixture("triple.xml"));
  ASSERT_NE(st.s, nullptr);
  EXPECT_STREQ(hv2_get_coverage_style_name(st.s), "st");
  EXPECT_STREQ(hv2_get_coverage_style_title(st.s), "T");
  EXPECT_EQ(hv2_get_coverage_style_abstract(st.s), nullptr);
  double d = 0;
  ASSERT_EQ(hv2_get_symbolizer_opacity(st.s, &d), 0);
  EXPECT_EQ(d, 0.8);  // the first symbolizer only
  unsigned char r, g, b, code;
  // Band indexes count from 0, whereas the channel names in the documents start at 1: the refusals
  // below include a channel 0.
  ASSERT_EQ(hv2_get_symbolizer_triple_band(st.s, &r, &g, &b), 0);
  EXPECT_EQ(r, 2);
  EXPECT_EQ(g, 1);
  EXPECT_EQ(b, 0);
  ASSERT_EQ(hv2_get_symbolizer_red_band_contrast_enhancement(st.s, &code, &d), 0);
  EXPECT_EQ(code, HV2_CONTRAST_ENHANCEMENT_GAMMA);
  EXPECT_EQ(d, 2.5);  // not clamped on a triple selection
  ASSERT_EQ(hv2_get_symbolizer_green_band_contrast_enhancement(st.s, &code, &d), 0);
  EXPECT_EQ(code, HV2_CONTRAST_ENHANCEMENT_NONE);
  ASSERT_EQ(hv2_get_symbolizer_blue_band_contrast_enhancement(st.s, &code, &d), 0);
  EXPECT_EQ(code, HV2_CONTRAST_ENHANCEMENT_HISTOGRAM);
  // A triple selection has no gray band, so this getter fails, as do those for the mono band and
  // the colour map further down.
  EXPECT_EQ(hv2_get_symbolizer_gray_band_contrast_enhancement(st.s, &code, &d), -1);
  ASSERT_EQ(hv2_get_symbolizer_contrast_enhancement(st.s, &code, &d), 0);
  EXPECT_EQ(code, HV2_CONTRAST_ENHANCEMENT_NORMALIZE);
  // The value 9 is neither answer, so the first check can't pass on a flag that was never written.
  int flag = 9;
  hv2_is_symbolizer_triple_band(st.s, &flag);
  EXPECT_EQ(flag, 1);
  hv2_is_symbolizer_mono_band(st.s, &flag);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(hv2_get_symbolizer_mono_band(st.s, &r), -1);
  EXPECT_EQ(hv2_get_symbolizer_color_map_count(st.s, &flag), -1);
}

TEST(CoverageStyle, GrayCategorize) {
  Style st(fixture("gray_categorize.xml"));
  ASSERT_NE(st.s, nullptr);
  unsigned char band = 9, code, r, g, b;
  double gamma, value;
  ASSERT_EQ(hv2_get_symbolizer_mono_band(st.s, &band), 0);
  // This is the highest index that fits the byte, and so the last band a document can select:
  // channel 257 is refused below.
  EXPECT_EQ(band, 255);
  ASSERT_EQ(hv2_get_symbolizer_gray_band_contrast_enhancement(st.s, &code, &gamma), 0);
  EXPECT_EQ(code, HV2_CONTRAST_ENHANCEMENT_GAMMA);
  EXPECT_EQ(gamma, 1.0);  // clamped on a mono selection
  int flag = 0, count = 0;
  hv2_has_symbolizer_color_map_categorized(st.s, &flag);
  EXPECT_EQ(flag, 1);
  ASSERT_EQ(hv2_get_symbolizer_color_map_base(st.s, &r, &g, &b), 0);
  // The bytes are added as int and can't wrap, so a sum of 0 means that all three are 0.
  EXPECT_EQ(r + g + b, 0);
  ASSERT_EQ(hv2_get_symbolizer_color_map_fallback(st.s, &r, &g, &b), 0);
  EXPECT_EQ(r, 255);
  EXPECT_EQ(g, 0);
  EXPECT_EQ(b, 255);
  ASSERT_EQ(hv2_get_symbolizer_color_map_count(st.s, &count), 0);
  ASSERT_EQ(count, 2);
  ASSERT_EQ(hv2_get_symbolizer_color_map_entry(st.s, 0, &value, &r, &g, &b), 0);
  EXPECT_EQ(value, 10.0);
  EXPECT_EQ(r, 255);
  ASSERT_EQ(hv2_get_symbolizer_color_map_entry(st.s, 1, &value, &r, &g, &b), 0);
  EXPECT_EQ(value, 20.0);
  EXPECT_EQ(r, 0);
  // With two entries the valid indexes are 0 and 1; one past the end and a negative index both
  // answer -1.
  EXPECT_EQ(hv2_get_symbolizer_color_map_entry(st.s, 2, &value, &r, &g, &b), -1);
  EXPECT_EQ(hv2_get_symbolizer_color_map_entry(st.s, -1, &value, &r, &g, &b), -1);
}

TEST(CoverageStyle, InterpolateAndRelief) {
  Style st(fixture("interpolate_relief.xml"));
  ASSERT_NE(st.s, nullptr);
  // The starting value 1 is also the default opacity, so a result of 0 must have been read from
  // the document.
  double d = 1;
  hv2_get_symbolizer_opacity(st.s, &d);
  EXPECT_EQ(d, 0.0);
  int flag = 0, brightness = 7, count = 0;
  hv2_has_symbolizer_color_map_interpolated(st.s, &flag);
  EXPECT_EQ(flag, 1);
  // The channels start at 1 to show that the getter really writes black when the fallback was
  // ignored.
  unsigned char r = 1, g = 1, b = 1;
  hv2_get_symbolizer_color_map_fallback(st.s, &r, &g, &b);
  EXPECT_EQ(r + g + b, 0);  // an invalid fallback is ignored
  hv2_get_symbolizer_color_map_count(st.s, &count);
  EXPECT_EQ(count, 2);
  double value;
  hv2_get_symbolizer_color_map_entry(st.s, 0, &value, &r, &g, &b);
  EXPECT_EQ(value, -100.5);
  EXPECT_EQ(b, 255);
  hv2_has_symbolizer_shaded_relief(st.s, &flag);
  EXPECT_EQ(flag, 1);
  ASSERT_EQ(hv2_get_symbolizer_shaded_relief(st.s, &brightness, &d), 0);
  // The variable started at 7, so the 0 comes from the call.
  EXPECT_EQ(brightness, 0);
  EXPECT_EQ(d, 25.0);
  hv2_is_symbolizer_mono_band(st.s, &flag);
  EXPECT_EQ(flag, 1);
}

TEST(CoverageStyle, DefaultsAndRefusals) {
  Style plain("<RasterSymbolizer/>");
  ASSERT_NE(plain.s, nullptr);
  double d;
  int brightness;
  EXPECT_EQ(hv2_get_symbolizer_shaded_relief(plain.s, &brightness, &d), -1);
  unsigned char r, g, b;
  // A symbolizer without a channel selection counts as mono band, and so the triple getter fails
  // on it.
  EXPECT_EQ(hv2_get_symbolizer_mono_band(plain.s, &r), 0);
  EXPECT_EQ(hv2_get_symbolizer_triple_band(plain.s, &r, &g, &b), -1);

  // In order: a wrong root, a triple without blue, channels 0 and 257 on either side of the
  // allowed range, gray mixed with red, an empty selection, an empty enhancement, a colour with
  // five digits, an empty colour map, an unclosed root and an empty text.
  const char *refused[] = {
      "<Style><RasterSymbolizer/></Style>",
      "<RasterSymbolizer><ChannelSelection><RedChannel><SourceChannelName>1</SourceChannelName></RedChannel>"
      "<GreenChannel><SourceChannelName>2</SourceChannelName></GreenChannel></ChannelSelection></RasterSymbolizer>",
      "<RasterSymbolizer><ChannelSelection><GrayChannel><SourceChannelName>0</SourceChannelName></GrayChannel>"
      "</ChannelSelection></RasterSymbolizer>",
      "<RasterSymbolizer><ChannelSelection><GrayChannel><SourceChannelName>257</SourceChannelName></GrayChannel>"
      "</ChannelSelection></RasterSymbolizer>",
      "<RasterSymbolizer><ChannelSelection><GrayChannel><SourceChannelName>1</SourceChannelName></GrayChannel>"
      "<RedChannel><SourceChannelName>1</SourceChannelName></RedChannel></ChannelSelection></RasterSymbolizer>",
      "<RasterSymbolizer><ChannelSelection/></RasterSymbolizer>",
      "<RasterSymbolizer><ContrastEnhancement/></RasterSymbolizer>",
      "<RasterSymbolizer><ColorMap><Categorize><Value>#FF00F</Value></Categorize></ColorMap></RasterSymbolizer>",
      "<RasterSymbolizer><ColorMap/></RasterSymbolizer>",
      "<RasterSymbolizer><Opacity>1</Opacity>",
      "",
  };
  // The temporary Style lives until the end of the whole statement, so its pointer can be compared
  // before the destructor runs.
  for (const char *xml : refused) EXPECT_EQ(Style(xml).s, nullptr) << xml;
  // The name is required: a null one is refused even though the document is valid.
  EXPECT_EQ(hv2_create_coverage_style(nullptr, dup("t"), dup("a"), dup("<RasterSymbolizer/>")), nullptr);

  // An empty GammaValue is accepted, unlike the empty ContrastEnhancement in the list above, and
  // leaves the method at NONE.
  Style gamma_only("<RasterSymbolizer><ContrastEnhancement><GammaValue/></ContrastEnhancement></RasterSymbolizer>");
  ASSERT_NE(gamma_only.s, nullptr);
  unsigned char code;
  hv2_get_symbolizer_contrast_enhancement(gamma_only.s, &code, &d);
  EXPECT_EQ(code, HV2_CONTRAST_ENHANCEMENT_NONE);
}

TEST(CoverageStyle, EntitiesAreNotExpanded) {
  // An external entity is neither loaded nor substituted: the opacity keeps its default.
  Style st(
      "<?xml version=\"1.0\"?>\n<!DOCTYPE RasterSymbolizer [<!ENTITY e SYSTEM \"file:///etc/hostname\">"
      "<!ENTITY n \"0.25\">]><RasterSymbolizer><Opacity>&e;</Opacity><Opacity>&n;</Opacity></RasterSymbolizer>");
  ASSERT_NE(st.s, nullptr);
  // Starting at 0 separates an untouched variable from the default 1.0. A result of 0.25 would
  // mean that the internal entity had been substituted.
  double d = 0;
  hv2_get_symbolizer_opacity(st.s, &d);
  EXPECT_EQ(d, 1.0);
}

TEST(GroupStyle, NamedLayers) {
  hv2_group_style *g = hv2_create_group_style(dup("basemap"), nullptr, dup("A"), dup(fixture("group.xml").c_str()));
  ASSERT_NE(g, nullptr);
  int count = 0, valid = 9;
  ASSERT_EQ(hv2_get_group_style_count(g, &count), 0);
  EXPECT_EQ(count, 2);
  EXPECT_STREQ(hv2_get_group_style_layer_name(g, 0), "dem");
  EXPECT_STREQ(hv2_get_group_style_layer_style(g, 0), "relief");
  EXPECT_STREQ(hv2_get_group_style_layer_name(g, 1), "ortho");
  // A layer without a style is allowed and has a null style name. Null is also the answer for an
  // index past the end, so the count is needed to tell the two apart.
  EXPECT_EQ(hv2_get_group_style_layer_style(g, 1), nullptr);
  EXPECT_EQ(hv2_get_group_style_layer_name(g, 2), nullptr);
  // The return value says whether the call worked, and the answer itself goes into valid. An
  // existing layer can thus return 0 and be invalid, while index -1 returns -1.
  EXPECT_EQ(hv2_is_valid_group_style_layer(g, 1, &valid), 0);
  EXPECT_EQ(valid, 0);
  EXPECT_EQ(hv2_is_valid_group_style_layer_style(g, -1, &valid), -1);
  hv2_is_valid_group_style(g, &valid);
  EXPECT_EQ(valid, 0);
  EXPECT_STREQ(hv2_get_group_style_abstract(g), "A");
  hv2_destroy_group_style(g);
  // The first document has its root nested one level too deep, the second a layer with a title but
  // no name.
  for (const char *xml : {"<Other><StyledLayerDescriptor/></Other>",
                          "<StyledLayerDescriptor><NamedLayer><Title>x</Title></NamedLayer></StyledLayerDescriptor>"})
    EXPECT_EQ(hv2_create_group_style(dup("g"), nullptr, nullptr, dup(xml)), nullptr) << xml;
}

TEST(ResolvedGroup, EntriesAndCompleteness) {
  // A group must have at least one layer.
  EXPECT_EQ(hv2_create_resolved_group(0), nullptr);
  hv2_resolved_group *g = hv2_create_resolved_group(2);
  ASSERT_NE(g, nullptr);
  int valid = 9;
  hv2_is_valid_resolved_group(g, &valid);
  // A new group has no entries filled in yet and can't be complete.
  EXPECT_EQ(valid, 0);
  // Each coverage goes straight into a group entry and is not destroyed by the test, which leaves
  // it to the group. The same holds for the styles and statistics passed along with it.
  auto coverage = [](unsigned char sample, unsigned char pixel, unsigned char bands, unsigned char comp) {
    return hv2_create_coverage("c", sample, pixel, bands, comp, 80, 256, 256, nullptr);
  };
  // A GRAYSCALE layer is complete without a style, so the null here is not what keeps the group
  // invalid further down.
  ASSERT_EQ(hv2_set_resolved_group_layer(g, 0, "gray",
                                         coverage(HV2_SAMPLE_UINT8, HV2_PIXEL_GRAYSCALE, 1, HV2_COMPRESSION_PNG),
                                         "default", nullptr, hv2_create_raster_statistics(HV2_SAMPLE_UINT8, 1)),
            0);
  ASSERT_EQ(hv2_set_resolved_group_layer(g, 1, "dem",
                                         coverage(HV2_SAMPLE_FLOAT, HV2_PIXEL_DATAGRID, 1, HV2_COMPRESSION_NONE),
                                         "default", nullptr, hv2_create_raster_statistics(HV2_SAMPLE_FLOAT, 1)),
            0);
  hv2_is_valid_resolved_group(g, &valid);
  EXPECT_EQ(valid, 0);  // a DATAGRID layer needs a style
  // Setting an index a second time replaces its entry. The layer differs from the one before in
  // its style alone, so the change to valid is due to the style.
  ASSERT_EQ(hv2_set_resolved_group_layer(
                g, 1, "dem", coverage(HV2_SAMPLE_FLOAT, HV2_PIXEL_DATAGRID, 1, HV2_COMPRESSION_NONE), "default",
                hv2_create_coverage_style(dup("default"), nullptr, nullptr, dup("<RasterSymbolizer/>")),
                hv2_create_raster_statistics(HV2_SAMPLE_FLOAT, 1)),
            0);
  hv2_is_valid_resolved_group(g, &valid);
  EXPECT_EQ(valid, 1);
  // Index 2 is out of range for two layers. Nulls are passed so that the refused call has no
  // objects to leave behind.
  EXPECT_EQ(hv2_set_resolved_group_layer(g, 2, "x", nullptr, nullptr, nullptr, nullptr), -1);
  hv2_destroy_resolved_group(g);
}

}  // namespace
