// The abstract camera: defaults, mouse moves, frame and frustum; perturbation defaults.
#include <kinevo/kinevo.h>
#include <kinevo/kvtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/kinevo/src/engine_lock_knob.h"
#include "platform/kinevo/src/fork_handlers.h"
#include "platform/kinevo/src/vis_camera.h"
#include "platform/process/held_across_fork.h"
#include "platform/process/never_destroyed.h"

namespace {

constexpr double kDegree = kvPI / 180;

// Records mouse moves so that tests can read back what was asked of the camera. It grows with each
// kvv_moveCamera until kvtest_moveCameraClear.
struct MoveLog {
  std::mutex mutex;
  struct Call {
    int action;
    double reldx, reldy;
  };
  std::vector<Call> calls;
};

constinit kinevo::NeverDestroyed<MoveLog> move_log;

MoveLog& TheMoveLog() {
  return *move_log;
}

// A plain function, because the fork helper takes the way to the mutex as a template argument.
std::mutex& MoveLogMutex() {
  return move_log->mutex;
}

// A model camera index of m, or -1 when id is out of range.
int ModelCamera(const kvModel* m, int id) {
  return (m && id >= 0 && id < m->ncam) ? id : -1;
}

// Keeps the camera's head where it is while its angles change (pan and tilt).
void TurnAboutHead(kvvCamera* cam, double dazimuth, double delevation) {
  double fwd[3], up[3], right[3], head[3];
  kinevo::vis::FreeFrame(cam->azimuth, cam->elevation, fwd, up, right);
  // The head is worked out from the old angles, before they change. The look-at is then put back
  // at the same distance along the new direction, so the head itself does not move.
  for (int i = 0; i < 3; i++) head[i] = cam->lookat[i] - cam->distance * fwd[i];
  cam->azimuth += dazimuth;
  // Stops at straight up and straight down; past them the view would turn over.
  cam->elevation = std::clamp(cam->elevation + delevation, -90.0, 90.0);
  kinevo::vis::FreeFrame(cam->azimuth, cam->elevation, fwd, up, right);
  for (int i = 0; i < 3; i++) cam->lookat[i] = head[i] + cam->distance * fwd[i];
}

}  // namespace

namespace kinevo::internal {

ForkHandlers CameraMoveLogForkHandlers() {
  // Keeps another thread from being halfway through a log change at the moment of fork(), which
  // would leave the child with a mutex nobody unlocks.
  return MutexHeldAcrossFork<&MoveLogMutex>();
}

}  // namespace kinevo::internal

namespace kinevo::vis {

// Angles are in degrees, and a positive elevation looks up. The three vectors are of unit length
// and at right angles. Azimuth 90 with elevation -45 gives forward (0, 0.71, -0.71), up (0, 0.71,
// 0.71) and right (1, 0, 0).
void FreeFrame(double azimuth, double elevation, double forward[3], double up[3], double right[3]) {
  double ca = std::cos(azimuth * kDegree), sa = std::sin(azimuth * kDegree);
  double ce = std::cos(elevation * kDegree), se = std::sin(elevation * kDegree);
  forward[0] = ce * ca;
  forward[1] = ce * sa;
  forward[2] = se;
  up[0] = -se * ca;
  up[1] = -se * sa;
  up[2] = ce;
  // The order of the operands decides the sign: swapped, it would give left.
  kvu_cross(right, forward, up);
}

}  // namespace kinevo::vis

extern "C" {

void kvv_defaultCamera(kvvCamera* cam) {
  if (!cam) return;
  std::memset(cam, 0, sizeof(*cam));
  cam->type = kvCAMERA_FREE;
  // -1 means no camera and no body, since 0 is a valid index for both.
  cam->fixedcamid = -1;
  cam->trackbodyid = -1;
  cam->distance = 2;
  cam->azimuth = 90;
  cam->elevation = -45;
}

void kvv_defaultFreeCamera(const kvModel* m, kvvCamera* cam) {
  if (!cam) return;
  // Sets each field first, so a null model still leaves a usable camera.
  kvv_defaultCamera(cam);
  if (!m) return;
  kvu_copy3(cam->lookat, m->stat.center);
  // An extent of 4 puts the camera 6 units away. A zero or negative extent would put the head on
  // or beyond the look-at, so the plain default is used.
  cam->distance = m->stat.extent > 0 ? 1.5 * m->stat.extent : 2;
  cam->azimuth = m->vis.global.azimuth;
  cam->elevation = m->vis.global.elevation;
  cam->orthographic = m->vis.global.orthographic;
}

void kvv_defaultPerturb(kvvPerturb* pert) {
  if (!pert) return;
  std::memset(pert, 0, sizeof(*pert));
  pert->flexselect = -1;
  pert->skinselect = -1;
  // The identity quaternion; all zeros would not be a rotation.
  pert->refquat[0] = 1;
  pert->scale = 1;
}

void kvv_moveCamera(const kvModel* m, int action, kvtNum reldx, kvtNum reldy, kvvCamera* cam) {
  {
    std::lock_guard<std::mutex> lock(TheMoveLog().mutex);
    // Logged before any test of the camera, so calls with a null or fixed camera count as well.
    TheMoveLog().calls.push_back({action, reldx, reldy});
  }
  // Fixed cameras follow the model; only the free and tracking cameras move.
  if (!cam || (cam->type != kvCAMERA_FREE && cam->type != kvCAMERA_TRACKING)) return;
  double extent = (m && m->stat.extent > 0) ? m->stat.extent : 1;
  double fwd[3], up[3], right[3];
  kinevo::vis::FreeFrame(cam->azimuth, cam->elevation, fwd, up, right);
  double scale = cam->distance;  // a drag across the view moves the look-at by about this much
  switch (action) {
    case kvMOUSE_ROTATE_V:
      // A drag over a quarter of the view (0.25) turns by 45 degrees.
      cam->elevation = std::clamp(cam->elevation - 180 * reldy, -90.0, 90.0);
      break;
    case kvMOUSE_ROTATE_H:
      // The azimuth is not wrapped; it goes through sine and cosine only, so values past 360 do no
      // harm.
      cam->azimuth -= 180 * reldx;
      break;
    case kvMOUSE_MOVE_V:  // in the view plane
      // The minus sign moves the look-at against the drag, so the scene appears to follow the
      // mouse.
      for (int i = 0; i < 3; i++) cam->lookat[i] += scale * (-reldx * right[i] + reldy * up[i]);
      break;
    case kvMOUSE_MOVE_H: {  // in the horizontal plane
      double ahead[3] = {fwd[0], fwd[1], 0};
      // Here forward has no horizontal part to normalize. The up vector lies in the horizontal
      // plane in that case and points to the top of the view, so it takes over.
      if (kvu_normalize3(ahead) < kvMINVAL) kvu_copy3(ahead, up);  // looking straight down or up
      ahead[2] = 0;
      kvu_normalize3(ahead);
      for (int i = 0; i < 3; i++) cam->lookat[i] += scale * (-reldx * right[i] + reldy * ahead[i]);
      break;
    }
    case kvMOUSE_ZOOM:
      // The exponential keeps the distance positive for any drag and makes equal drags scale it
      // equally: 0.1 multiplies it by about 1.65. The floor keeps it from shrinking to zero.
      cam->distance = std::max(cam->distance * std::exp(5 * reldy), 1e-6 * extent);
      break;
    case kvMOUSE_MOVE_V_REL:  // sideways and up, in model units (flying)
      for (int i = 0; i < 3; i++) cam->lookat[i] += extent * (reldx * right[i] + reldy * up[i]);
      break;
    case kvMOUSE_MOVE_H_REL:  // sideways and ahead (flying)
      for (int i = 0; i < 3; i++) cam->lookat[i] += extent * (reldx * right[i] + reldy * fwd[i]);
      break;
    case kvMOUSE_TILT:
      TurnAboutHead(cam, 0, -180 * reldy);
      break;
    case kvMOUSE_PAN:
      TurnAboutHead(cam, -180 * reldx, 0);
      break;
    default:
      break;
  }
}

// Each output may be null. A fixed camera without data or with a negative id falls through to the
// free camera's angles, as a tracking camera does.
void kvv_cameraFrame(kvtNum headpos[3], kvtNum forward[3], kvtNum up[3], kvtNum right[3],
                     const kvData* d, const kvvCamera* cam) {
  // A valid right-handed frame, left in the outputs for a null camera if kvu_error returns.
  double head[3] = {0, 0, 0}, fwd[3] = {1, 0, 0}, u[3] = {0, 0, 1}, r[3] = {0, -1, 0};
  if (!cam) {
    kvu_error("kvv_cameraFrame: null camera");
  } else if (cam->type == kvCAMERA_FIXED && cam->fixedcamid >= 0 && d) {
    // A model camera looks along -z of its frame, with y up and x to the right. The caller
    // checks the id against the model (the data does not know its model's sizes).
    const double* pos = d->cam_xpos + 3 * cam->fixedcamid;
    // Nine numbers per camera, stored by rows, so 3 * i + k reads the axis in column k.
    const double* mat = d->cam_xmat + 9 * cam->fixedcamid;
    for (int i = 0; i < 3; i++) {
      head[i] = pos[i];
      r[i] = mat[3 * i];
      u[i] = mat[3 * i + 1];
      fwd[i] = -mat[3 * i + 2];
    }
  } else {
    kinevo::vis::FreeFrame(cam->azimuth, cam->elevation, fwd, u, r);
    for (int i = 0; i < 3; i++) head[i] = cam->lookat[i] - cam->distance * fwd[i];
  }
  if (headpos) kvu_copy3(headpos, head);
  if (forward) kvu_copy3(forward, fwd);
  if (up) kvu_copy3(up, u);
  if (right) kvu_copy3(right, r);
}

void kvv_cameraFrustum(float zver[2], float zhor[2], float zclip[2], const kvModel* m,
                       const kvvCamera* cam) {
  if (!m || !cam) {
    kvu_error("kvv_cameraFrustum: null argument");
    return;
  }
  double fovy = m->vis.global.fovy;
  bool ortho = cam->orthographic != 0;
  if (cam->type == kvCAMERA_FIXED) {
    int id = ModelCamera(m, cam->fixedcamid);
    if (id < 0) {
      kvu_error("kvv_cameraFrustum: fixed camera id %d out of range [0, %d)", cam->fixedcamid,
                m->ncam);
      return;
    }
    // A model camera brings its own field of view and projection in place of the global ones.
    fovy = m->cam_fovy[id];
    ortho = m->cam_orthographic[id] == 1;
  }
  double extent = m->stat.extent > 0 ? m->stat.extent : 1;
  // Both planes are stored relative to the model's extent, so a znear of 0.01 in a model of extent
  // 2 is 0.02 units.
  double znear = m->vis.map.znear * extent, zfar = m->vis.map.zfar * extent;
  // Orthographic cameras read fovy as the height of the view in model units.
  double half = ortho ? fovy / 2 : znear * std::tan(fovy / 2 * kDegree);
  if (zver) {
    // The view is symmetric, so both halves are equal: a perspective fovy of 90 gives half =
    // znear, while an orthographic fovy of 4 gives 2.
    zver[0] = float(half);
    zver[1] = float(half);
  }
  // The horizontal extent follows the viewport's aspect ratio, which the caller knows.
  if (zhor) zhor[0] = zhor[1] = 0;
  if (zclip) {
    zclip[0] = float(znear);
    zclip[1] = float(zfar);
  }
}

void kvv_alignToCamera(kvtNum res[3], const kvtNum vec[3], const kvtNum forward[3]) {
  // x along the camera's horizontal right, y along its horizontal forward, z up.
  double ahead[3] = {forward[0], forward[1], 0};
  // Looking straight up or down leaves no horizontal direction, so world x stands in for it.
  if (kvu_normalize3(ahead) < kvMINVAL) {
    ahead[0] = 1;
    ahead[1] = ahead[2] = 0;
  }
  // The camera's horizontal right is (ahead[1], -ahead[0]), and the two lines add vec[0] of it to
  // vec[1] of ahead. Facing along +y this changes nothing; facing along +x, (1, 0) becomes (0,
  // -1). Going through x and y lets res and vec be the same array.
  double x = vec[0] * ahead[1] + vec[1] * ahead[0];
  double y = -vec[0] * ahead[0] + vec[1] * ahead[1];
  res[0] = x;
  res[1] = y;
  res[2] = vec[2];
}

int kvv_flexBodyId(const kvModel* m, const kvData* d, int flex, int vertid, kvtNum point[3]) {
  // The flex index is bounded before it is used to read the flex's vertex count.
  if (!m || flex < 0 || flex >= m->nflex || vertid < 0 || vertid >= m->flex_vertnum[flex])
    return -1;
  // From here on the vertex is numbered across all flexes: the third vertex of a flex that starts
  // at 20 is 22.
  int v = m->flex_vertadr[flex] + vertid;
  if (point && d) kvu_copy3(point, d->flexvert_xpos + 3 * v);
  return m->flex_vertbodyid[v];
}

void kvv_hsv2rgb(float rgb[3], float h, float s, float v) {
  // Hue is in turns and wraps, so 1.25 and -0.75 both become 0.25.
  h = h - std::floor(h);
  float c = v * s;
  float hp = h * 6;
  // Rises and falls between 0 and c across neighbouring sixths. Hue 0.25 with full saturation and
  // value gives hp = 1.5, x = 0.5 and, in case 1, the color (0.5, 1, 0).
  float x = c * (1 - std::fabs(std::fmod(hp, 2.0f) - 1));
  float r = 0, g = 0, b = 0;
  // A tiny negative hue can round up to exactly 1, which makes hp 6; the remainder brings it back
  // to red.
  switch (int(hp) % 6) {
    case 0:
      r = c;
      g = x;
      break;
    case 1:
      r = x;
      g = c;
      break;
    case 2:
      g = c;
      b = x;
      break;
    case 3:
      g = x;
      b = c;
      break;
    case 4:
      r = x;
      b = c;
      break;
    default:
      r = c;
      b = x;
      break;
  }
  // Lifts all three channels equally so that the largest one comes out as v.
  float mm = v - c;
  rgb[0] = r + mm;
  rgb[1] = g + mm;
  rgb[2] = b + mm;
}

int kvtest_moveCameraCount(void) {
  std::lock_guard<std::mutex> lock(TheMoveLog().mutex);
  kinevo::internal::PassLockKnob(kinevo::internal::EngineLock::CAMERA_MOVES);
  return int(TheMoveLog().calls.size());
}

int kvtest_moveCameraCall(int i, int* action, double* reldx, double* reldy) {
  std::lock_guard<std::mutex> lock(TheMoveLog().mutex);
  // Returns 0 and leaves the outputs alone when there is no such call.
  if (i < 0 || i >= int(TheMoveLog().calls.size())) return 0;
  // A reference into the vector, good only while the lock keeps other threads from adding to it.
  const auto& c = TheMoveLog().calls[i];
  if (action) *action = c.action;
  if (reldx) *reldx = c.reldx;
  if (reldy) *reldy = c.reldy;
  return 1;
}

void kvtest_moveCameraClear(void) {
  std::lock_guard<std::mutex> lock(TheMoveLog().mutex);
  TheMoveLog().calls.clear();
}

}  // extern "C"
