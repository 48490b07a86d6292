#pragma once

#include <cmath>

namespace quorrel {

// A position in level units: origin at the room's centre, x to the right,
// y growing forwards.
struct Point {
    double x = 0.0;
    double y = 0.0;

    friend bool operator==(const Point&, const Point&) = default;
    Point operator+(const Point& o) const { return {x + o.x, y + o.y}; }
    Point operator-(const Point& o) const { return {x - o.x, y - o.y}; }
    Point operator*(double k) const { return {x * k, y * k}; }
    double length() const { return std::hypot(x, y); }
};

inline double distance(const Point& a, const Point& b) { return (a - b).length(); }

// (x, y, width, height). Half-open on both axes, everywhere in the game:
// a point on the right or top edge belongs to the neighbour.
struct Rect {
    double x = 0.0;
    double y = 0.0;
    double width = 0.0;
    double height = 0.0;

    friend bool operator==(const Rect&, const Rect&) = default;
    bool contains(const Point& p) const {
        return x <= p.x && p.x < x + width && y <= p.y && p.y < y + height;
    }
    Point centre() const { return {x + width / 2.0, y + height / 2.0}; }
};

}  // namespace quorrel
