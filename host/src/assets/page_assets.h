// The page folder (src/) as built into the program.
#pragma once

#include "assets/embedded_asset_set.h"

namespace orvane::assets {

EmbeddedAssetSet page_assets() noexcept;

}  // namespace orvane::assets
