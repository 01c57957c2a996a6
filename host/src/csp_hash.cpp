/*
 * Returns the CSP source for an inline script: the SHA-256 of its bytes, Base64-encoded and
 * wrapped as 'sha256-…' in single quotes, the form build_policy appends to script-src.
 */
#include "tavro/host/csp_hash.h"

#include <glib.h>

namespace tavro::host {

std::string csp_script_hash(std::string_view text) {
  GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA256);
  g_checksum_update(checksum, reinterpret_cast<const guchar*>(text.data()), static_cast<gssize>(text.size()));
  guint8 digest[32];
  gsize length = sizeof digest;
  g_checksum_get_digest(checksum, digest, &length);
  g_checksum_free(checksum);
  gchar* encoded = g_base64_encode(digest, length);
  std::string out = std::string("'sha256-") + encoded + "'";
  g_free(encoded);
  return out;
}

}  // namespace tavro::host
