// The command pictures: small drawings made in code, so that no image files ship.
#ifndef ORVANTA_APP_UI_ICONS_H
#define ORVANTA_APP_UI_ICONS_H

#include <wx/wx.h>

// Roles in the frame's order: add layer, full extent, identify, zoom in, zoom out, user
// scale, pan, WMS cache, abort refresh, printer, about, quit.
enum IconRole {
  ICON_ADD_LAYER,
  ICON_FULL_EXTENT,
  ICON_IDENTIFY,
  ICON_ZOOM_IN,
  ICON_ZOOM_OUT,
  ICON_USER_SCALE,
  ICON_PAN,
  ICON_WMS_CACHE,
  ICON_ABORT,
  ICON_PRINTER,
  ICON_ABOUT,
  ICON_QUIT,
  ICON_ROLE_COUNT
};

// A 16x16 picture with transparency.
wxBitmap *MakeCommandBitmap(IconRole role);

// The pictures of the layer tree's menu entries that have none of the tree's own: "Remove" and
// "Remove All", "Map Reference System [CRS]", "Configure", "WMS Metadata".
enum LayerMenuPicture { PICTURE_REMOVE, PICTURE_REFERENCE_SYSTEM, PICTURE_CONFIGURE, PICTURE_METADATA };
// A 16x16 picture with transparency.
wxBitmap MakeLayerMenuBitmap(LayerMenuPicture picture);
// The 32x32 window icon.
wxIcon MakeFrameIcon();
// The 128x113 picture of the About box.
wxIcon MakeAboutIcon();

#endif
