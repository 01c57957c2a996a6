// GLSL ES 3.00 sources of the renderer's programs.
#pragma once

namespace tavro::render::shaders {

// Prepended to every program. GLSL ES requires the #version line first, so this macro must lead
// each concatenation. High precision for ints as well as floats keeps clip indices, shape types
// and mode fields exact in fragment shaders.
#define TAVRO_GLSL_HEADER "#version 300 es\nprecision highp float;\nprecision highp int;\n"

// Camera and clip rectangles, shared by the shape, vector and paint programs.
#define TAVRO_GLSL_COMMON                                                                            \
  "layout(std140) uniform Camera { mat4 view_proj; float zoom; };\n"                                 \
  "struct ClipRect { vec2 inv_col0; vec2 inv_col1; vec2 inv_origin; int parent_idx; float pad; };\n" \
  "layout(std140) uniform Clips { ClipRect clips[256]; };\n"                                         \
  "bool clipped(vec2 p, int idx) {\n"                                                                \
  "  for (int level = 0; level < 16; ++level) {\n"                                                   \
  "    if (idx < 0 || idx >= 256) break;\n"                                                          \
  "    ClipRect c = clips[idx];\n"                                                                   \
  "    vec2 q = c.inv_col0 * p.x + c.inv_col1 * p.y + c.inv_origin;\n"                               \
  "    if (q.x < 0.0 || q.y < 0.0 || q.x > 1.0 || q.y > 1.0) return true;\n"                         \
  "    idx = c.parent_idx;\n"                                                                        \
  "  }\n"                                                                                            \
  "  return false;\n"                                                                                \
  "}\n"

// Fragment shaders only (derivatives).
#define TAVRO_GLSL_COVERAGE                                                                                         \
  "float rounded_box_distance(vec2 q, vec2 half_size, float radius) {\n"                                            \
  "  float r = min(radius, min(half_size.x, half_size.y));\n"                                                       \
  "  vec2 d = abs(q) - (half_size - r);\n"                                                                          \
  "  return length(max(d, 0.0)) + min(max(d.x, d.y), 0.0) - r;\n"                                                   \
  "}\n" /* Coverage of an ellipse or a (rounded) box over the unit quad at uv; */ /* derivatives are taken on every \
                                                                                     path, so call it before any    \
                                                                                     discard. */                    \
  "float shape_coverage(vec2 uv, vec2 size, float radius, bool ellipse) {\n"                                        \
  "  float len = length((uv - 0.5) * 2.0);\n"                                                                       \
  "  float wl = max(fwidth(len), 0.0001);\n"                                                                        \
  "  float d = rounded_box_distance((uv - 0.5) * size, size * 0.5, radius);\n"                                      \
  "  float wd = max(fwidth(d), 0.0001);\n"                                                                          \
  "  if (ellipse) return 1.0 - smoothstep(1.0 - wl, 1.0 + wl, len);\n"                                              \
  "  return radius > 0.0 ? 1.0 - smoothstep(-wd, wd, d) : 1.0;\n"                                                   \
  "}\n"

inline constexpr const char* kShapeVertex = TAVRO_GLSL_HEADER TAVRO_GLSL_COMMON R"(
layout(location = 0) in vec2 a_corner;
layout(location = 1) in vec2 i_col0;
layout(location = 2) in vec2 i_col1;
layout(location = 3) in vec2 i_translation;
layout(location = 4) in vec2 i_size;
layout(location = 5) in vec4 i_color;
layout(location = 6) in uint i_shape_type;
layout(location = 7) in float i_param;
layout(location = 8) in int i_clip;
layout(location = 9) in vec4 i_uv_rect;
out vec2 v_uv;
out vec2 v_rel;
flat out vec4 v_color;
flat out uint v_type;
flat out float v_param;
flat out int v_clip;
flat out vec2 v_size;
flat out vec4 v_uv_rect;
void main() {
  vec2 local = a_corner * i_size;
  vec2 pos = mat2(i_col0, i_col1) * local + i_translation;
  v_uv = a_corner;
  v_rel = pos;
  v_color = i_color;
  v_type = i_shape_type;
  v_param = i_param;
  v_clip = i_clip;
  v_size = i_size;
  v_uv_rect = i_uv_rect;
  gl_Position = view_proj * vec4(pos, 0.0, 1.0);
}
)";

// Draws shape instances. Type 0 is a box with corners rounded by v_param in the units of v_size,
// type 1 an ellipse, and type 2 an outline. Higher types take coverage from the atlas's red
// channel, read at v_uv_rect mapped over the quad. For type 2, pixels farther than max(param, 1)
// screen pixels from the nearest edge are discarded: with param 2 at zoom 4, only a band 0.5 units
// wide stays. Both coverages are computed for every type, so derivatives and the implicit-level
// sample run before any discard.
inline constexpr const char* kShapeFragment = TAVRO_GLSL_HEADER TAVRO_GLSL_COMMON TAVRO_GLSL_COVERAGE R"(
uniform sampler2D u_atlas;
in vec2 v_uv;
in vec2 v_rel;
flat in vec4 v_color;
flat in uint v_type;
flat in float v_param;
flat in int v_clip;
flat in vec2 v_size;
flat in vec4 v_uv_rect;
out vec4 out_color;
void main() {
  // Derivatives and the atlas sample come before any discard.
  float shape = shape_coverage(v_uv, v_size, v_type == 0u ? v_param : 0.0, v_type == 1u);
  float coverage = texture(u_atlas, mix(v_uv_rect.xy, v_uv_rect.zw, v_uv)).r;
  vec2 half_size = v_size * 0.5;
  vec2 q = (v_uv - 0.5) * v_size;
  if (clipped(v_rel, v_clip)) discard;
  float alpha = v_color.a;
  if (v_type <= 1u) {
    alpha *= shape;
  } else if (v_type == 2u) {
    float edge = min(min(q.x + half_size.x, half_size.x - q.x), min(q.y + half_size.y, half_size.y - q.y));
    if (edge > max(v_param, 1.0) / max(zoom, 0.01)) discard;
  } else {
    alpha *= coverage;
  }
  if (v_color.a <= 0.0 || alpha <= 0.001) discard;
  out_color = vec4(v_color.rgb, alpha);
}
)";

// Mesh vertices arrive already placed relative to the camera, so only view_proj is applied. The
// same position goes to v_rel, the space that each clip rectangle's inverse matrix maps into its
// unit square.
inline constexpr const char* kVectorVertex = TAVRO_GLSL_HEADER TAVRO_GLSL_COMMON R"(
layout(location = 0) in vec2 a_pos;
layout(location = 1) in vec4 a_color;
layout(location = 2) in int a_clip;
out vec2 v_rel;
out vec4 v_color;
flat out int v_clip;
void main() {
  v_rel = a_pos;
  v_color = a_color;
  v_clip = a_clip;
  gl_Position = view_proj * vec4(a_pos, 0.0, 1.0);
}
)";

// No derivatives are used, so the alpha test can discard before the clip walk. The clip index is
// flat, so a whole triangle tests one chain. clipped follows parent_idx for at most 16 levels and
// stops at a negative or out-of-range index.
inline constexpr const char* kVectorFragment = TAVRO_GLSL_HEADER TAVRO_GLSL_COMMON R"(
in vec2 v_rel;
in vec4 v_color;
flat in int v_clip;
out vec4 out_color;
void main() {
  if (v_color.a <= 0.001) discard;
  if (clipped(v_rel, v_clip)) discard;
  out_color = v_color;
}
)";

// The paint record (one per gradient or image quad, or per composite pass).
#define TAVRO_GLSL_PAINT                                             \
  "layout(std140) uniform Paint {\n"                                 \
  "  ivec4 p_mode;\n" /* mode, sub_kind, stop_count, shape_type */   \
  "  vec2 p_start; vec2 p_end;\n"                                    \
  "  vec2 p_width_handle; vec2 p_size;\n"                            \
  "  float p_param; float p_opacity; int p_blend; int p_has_mask;\n" \
  "  vec4 p_img_scale_rot;\n"                                        \
  "  vec2 p_img_offset; vec2 p_blur_dir;\n"                          \
  "  vec4 p_crop;\n"                                                 \
  "  vec4 p_adjust;\n"                                               \
  "  vec4 p_stop_colors[16];\n"                                      \
  "  vec4 p_stop_offsets[4];\n"                                      \
  "  vec2 p_col0; vec2 p_col1;\n"                                    \
  "  vec2 p_translation; int p_clip; float p_pad;\n"                 \
  "  vec4 p_cover;\n"                                                \
  "};\n"                                                             \
  "float stop_offset(int i) { return p_stop_offsets[i / 4][i % 4]; }\n"

// One quad per paint record, placed entirely from the Paint block. A cover rectangle counts only
// when it has positive width or height. The quad then spans it, and uv is the local point divided
// by the box size, so uv can leave 0..1. Example: box 100×50 with cover (-10, -10, 110, 60) gives
// local (-10, -10) and uv (-0.1, -0.2) at corner (0, 0), so gradients and images run past the box.
// A zero box dimension gives uv 0 on that axis rather than dividing by zero.
inline constexpr const char* kPaintVertex = TAVRO_GLSL_HEADER TAVRO_GLSL_COMMON TAVRO_GLSL_PAINT R"(
layout(location = 0) in vec2 a_corner;
out vec2 v_uv;
out vec2 v_rel;
void main() {
  // The quad spans the cover rectangle when there is one, else the box; uv
  // stays relative to the box.
  bool cover = p_cover.z > p_cover.x || p_cover.w > p_cover.y;
  vec2 local = cover ? mix(p_cover.xy, p_cover.zw, a_corner) : a_corner * p_size;
  vec2 pos = mat2(p_col0, p_col1) * local + p_translation;
  v_uv = cover ? vec2(p_size.x > 0.0 ? local.x / p_size.x : 0.0, p_size.y > 0.0 ? local.y / p_size.y : 0.0)
               : a_corner;
  v_rel = pos;
  gl_Position = view_proj * vec4(pos, 0.0, 1.0);
}
)";

// Gradient (p_mode.x 0) or image, shaped as an ellipse (p_mode.w 1) or a box with radius p_param.
// For t, kind 0 projects onto start→end, so start (0, 0), end (1, 0) and uv (0.25, 0.7) give 0.25.
// Kind 1 is distance over the start–end length, kind 2 the angle from start→end over a full turn,
// and any other kind a diamond distance. Stop offsets sit four to a vec4 because std140 pads float
// arrays; with offsets 0, 0.5, 1 and t 0.75, stops 1 and 2 blend halfway. In fill mode, image
// aspect 2 with p_img_scale_rot (1, 1, 0, 1) and no offset gives k.x 0.5, sampling x over
// 0.25..0.75.
inline constexpr const char* kPaintFragment = TAVRO_GLSL_HEADER TAVRO_GLSL_COMMON TAVRO_GLSL_COVERAGE TAVRO_GLSL_PAINT
    R"(
uniform sampler2D u_image;
in vec2 v_uv;
in vec2 v_rel;
out vec4 out_color;

vec4 gradient_color(vec2 uv) {
  vec2 d = p_end - p_start;
  vec2 p = uv - p_start;
  float t = 0.0;
  int kind = p_mode.y;
  if (kind == 0) {
    t = dot(p, d) / max(dot(d, d), 0.00001);
  } else if (kind == 1) {
    t = length(p) / max(length(d), 0.0001);
  } else if (kind == 2) {
    float two_pi = 6.2831853;
    float a = mod(atan(p.y, p.x) - atan(d.y, d.x), two_pi);
    if (a < 0.0) a += two_pi;
    t = a / two_pi;
  } else {
    float l = length(d);
    vec2 dir = l > 0.0 ? d / l : vec2(1.0, 0.0);
    vec2 perp = vec2(-dir.y, dir.x);
    t = (abs(dot(p, dir)) + abs(dot(p, perp))) / max(l, 0.0001);
  }
  t = clamp(t, 0.0, 1.0);
  int n = p_mode.z;
  if (n <= 0) return vec4(0.0);
  if (n == 1 || t <= stop_offset(0)) return p_stop_colors[0];
  for (int i = 0; i < 15; ++i) {
    if (i + 1 >= n) break;
    float o0 = stop_offset(i), o1 = stop_offset(i + 1);
    if (t <= o1) {
      float f = clamp((t - o0) / max(o1 - o0, 0.00001), 0.0, 1.0);
      return mix(p_stop_colors[i], p_stop_colors[i + 1], f);
    }
  }
  return p_stop_colors[n - 1];
}

// Scale modes: 0 fill (covers the box, centred, the rest cut off), 1 fit
// (inside the box, centred, transparent around it), 2 crop (stretched over
// the box), 3 tile (repeated at the image's own pixel size times the scale).
vec4 image_color(vec2 uv) {
  vec2 c = uv - 0.5;
  vec2 r = vec2(c.x * p_img_scale_rot.y - c.y * p_img_scale_rot.z, c.x * p_img_scale_rot.z + c.y * p_img_scale_rot.y);
  vec2 px = vec2(textureSize(u_image, 0)) * max(p_crop.zw - p_crop.xy, vec2(0.000001));
  float image_aspect = px.x / max(px.y, 0.000001);
  float box_aspect = p_img_scale_rot.w;
  vec2 k = vec2(1.0);
  if (p_mode.y == 0) {
    if (image_aspect > box_aspect) k.x = box_aspect / image_aspect; else k.y = image_aspect / box_aspect;
  } else if (p_mode.y == 1) {
    if (image_aspect > box_aspect) k.y = image_aspect / box_aspect; else k.x = box_aspect / image_aspect;
  } else if (p_mode.y == 3) {
    k = p_size / px;
  }
  vec2 s = r * k / max(p_img_scale_rot.x, 0.001) + 0.5 - p_img_offset;
  if (p_mode.y == 3) {
    s = fract(s);
  } else if (p_mode.y == 1 && (any(lessThan(s, vec2(0.0))) || any(greaterThan(s, vec2(1.0))))) {
    return vec4(0.0);
  } else {
    s = clamp(s, 0.0, 1.0);
  }
  s = mix(p_crop.xy, p_crop.zw, s);
  vec4 col = textureLod(u_image, s, 0.0);
  vec3 rgb = col.rgb * exp2(p_adjust.x);
  rgb += p_adjust.w;
  rgb = (rgb - 0.5) * (1.0 + p_adjust.y) + 0.5;
  float luma = dot(rgb, vec3(0.2126, 0.7152, 0.0722));
  rgb = mix(vec3(luma), rgb, 1.0 + p_adjust.z);
  return clamp(vec4(rgb, col.a), 0.0, 1.0);
}

void main() {
  float shape = shape_coverage(v_uv, p_size, p_param, p_mode.w == 1);
  vec4 col = p_mode.x == 0 ? gradient_color(v_uv) : image_color(v_uv);
  float alpha = col.a * p_opacity * shape;
  if (clipped(v_rel, p_clip)) discard;
  if (alpha <= 0.001) discard;
  out_color = vec4(col.rgb, alpha);
}
)";

// Full-screen passes: blur and composition. Targets hold premultiplied
// colour; the quad covers u_rect (normalised device units) and reads the
// source through u_src_rect, the backdrop through u_dst_rect and the mask
// through u_mask_rect (texture coordinates).
inline constexpr const char* kCompositeVertex = TAVRO_GLSL_HEADER R"(
layout(location = 0) in vec2 a_corner;
uniform vec4 u_rect;
uniform vec4 u_src_rect;
uniform vec4 u_dst_rect;
uniform vec4 u_mask_rect;
out vec2 v_uv;
out vec2 v_dst_uv;
out vec2 v_mask_uv;
void main() {
  v_uv = mix(u_src_rect.xy, u_src_rect.zw, a_corner);
  v_dst_uv = mix(u_dst_rect.xy, u_dst_rect.zw, a_corner);
  v_mask_uv = mix(u_mask_rect.xy, u_mask_rect.zw, a_corner);
  gl_Position = vec4(mix(u_rect.xy, u_rect.zw, a_corner), 0.0, 1.0);
}
)";

// p_mode.x selects one of two jobs. Mode 2 is one pass of a 9-tap Gaussian along p_blur_dir, in
// texture units per tap. Its weights sum to 1, and premultiplied colour is blurred as is, so a
// perpendicular second pass can complete a 2D blur. Otherwise both inputs are unpremultiplied and
// composited. p_has_mask 1 applies the mask's alpha and 2 its inverse. p_blend 1–11 selects
// multiply, screen, overlay, darken, lighten, colour dodge, colour burn, hard light, soft light,
// difference or exclusion, and any other value means normal. Multiplying black at sa 0.5 over
// opaque white gives premultiplied 0.5 with alpha 1.
inline constexpr const char* kCompositeFragment = TAVRO_GLSL_HEADER TAVRO_GLSL_PAINT R"(
uniform sampler2D u_src;
uniform sampler2D u_dst;
uniform sampler2D u_mask;
in vec2 v_uv;
in vec2 v_dst_uv;
in vec2 v_mask_uv;
out vec4 out_color;

vec3 blend_channelwise(vec3 b, vec3 s, int mode) {
  if (mode == 1) return b * s;
  if (mode == 2) return 1.0 - (1.0 - b) * (1.0 - s);
  if (mode == 3) return mix(2.0 * b * s, 1.0 - 2.0 * (1.0 - b) * (1.0 - s), step(0.5, b));
  if (mode == 4) return min(b, s);
  if (mode == 5) return max(b, s);
  if (mode == 6) {
    vec3 r;
    for (int i = 0; i < 3; ++i) r[i] = s[i] >= 0.9999 ? 1.0 : min(1.0, b[i] / max(0.0001, 1.0 - s[i]));
    return r;
  }
  if (mode == 7) {
    vec3 r;
    for (int i = 0; i < 3; ++i) r[i] = s[i] <= 0.0001 ? 0.0 : 1.0 - min(1.0, (1.0 - b[i]) / max(0.0001, s[i]));
    return r;
  }
  if (mode == 8) return mix(2.0 * b * s, 1.0 - 2.0 * (1.0 - b) * (1.0 - s), step(0.5, s));
  if (mode == 9) {
    vec3 r;
    for (int i = 0; i < 3; ++i) {
      float bb = b[i], ss = s[i];
      if (ss <= 0.5) {
        r[i] = bb - (1.0 - 2.0 * ss) * bb * (1.0 - bb);
      } else {
        float dd = bb <= 0.25 ? ((16.0 * bb - 12.0) * bb + 4.0) * bb : sqrt(bb);
        r[i] = bb + (2.0 * ss - 1.0) * (dd - bb);
      }
    }
    return r;
  }
  if (mode == 10) return abs(b - s);
  if (mode == 11) return b + s - 2.0 * b * s;
  return s;
}

vec4 unpremultiply(vec4 c) { return c.a > 0.0 ? vec4(c.rgb / c.a, c.a) : vec4(0.0); }

void main() {
  if (p_mode.x == 2) {
    const float w[5] = float[5](0.227027, 0.1945946, 0.1216216, 0.054054, 0.016216);
    vec4 sum = texture(u_src, clamp(v_uv, 0.0, 1.0)) * w[0];
    for (int i = 1; i < 5; ++i) {
      vec2 o = p_blur_dir * float(i);
      sum += texture(u_src, clamp(v_uv + o, 0.0, 1.0)) * w[i];
      sum += texture(u_src, clamp(v_uv - o, 0.0, 1.0)) * w[i];
    }
    out_color = sum;
    return;
  }
  vec4 src = unpremultiply(texture(u_src, v_uv));
  vec4 dst = unpremultiply(texture(u_dst, v_dst_uv));
  float mask = texture(u_mask, v_mask_uv).a;
  mask = p_has_mask == 1 ? mask : p_has_mask == 2 ? 1.0 - mask : 1.0;
  float sa = src.a * p_opacity * mask;
  // Source over backdrop with the blend mode; against an opaque backdrop
  // this is mix(backdrop, blend(backdrop, source), sa).
  vec3 blended = (1.0 - dst.a) * src.rgb + dst.a * blend_channelwise(dst.rgb, src.rgb, p_blend);
  float a = sa + dst.a * (1.0 - sa);
  vec3 premul = sa * blended + (1.0 - sa) * dst.a * dst.rgb;
  out_color = vec4(premul, a);
}
)";

}  // namespace tavro::render::shaders
