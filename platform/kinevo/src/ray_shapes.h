// Ray intersection with the primitive geom shapes, in the shape's own frame.
// Each function takes the ray origin p and direction v (not necessarily unit) in local
// coordinates and returns the smallest t >= 0 with p + t*v on the surface, or -1 for no hit.
// On a hit, n receives the outward unit normal at that point, in local coordinates.
#pragma once

namespace kinevo::ray {

double plane(const double size[3], const double p[3], const double v[3], double n[3]);
double sphere(const double size[3], const double p[3], const double v[3], double n[3]);
double capsule(const double size[3], const double p[3], const double v[3], double n[3]);
double ellipsoid(const double size[3], const double p[3], const double v[3], double n[3]);
double cylinder(const double size[3], const double p[3], const double v[3], double n[3]);
double box(const double size[3], const double p[3], const double v[3], double n[3]);

// Ray against a triangle (a, b, c); returns t >= 0 or -1.
double triangle(const double a[3], const double b[3], const double c[3], const double p[3],
                const double v[3]);

}  // namespace kinevo::ray
