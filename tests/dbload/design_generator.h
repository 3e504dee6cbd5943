// A seeded generator of hierarchical designs as project files, and random
// edits of them, for the differential test of storing again: three
// libraries (one spelt in other letter case where sheets name it), gates of
// two libraries, composite symbols with their sheets, a bus with rippers and
// an array instance, sheet, instance, pin, net and symbol attributes (names
// repeated on one object among them) and occurrence files. Every object
// keeps its id through edits, as an editor keeps it; a pin's joint follows
// its pin, so every file the generator writes reads without an error.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace design_gen {

// ---- The model ----

struct Attr {
  std::string name, value;
  int dx = 0, dy = 0;  // from the owner's anchor
  int vis = 1;
};

struct PinDef {
  int id = 0;
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0;  // connection end, inner end
  bool output = false;
  std::string label;
  std::vector<Attr> attrs;
};

struct Symbol {
  std::string library;  // its library's key ("PARTS")
  std::string name;     // its file name ("nand2")
  int type = 1;         // Y: 0 a composite symbol (its sheet has its name)
  std::vector<Attr> attrs;
  std::vector<PinDef> pins;
  std::vector<std::string> drawing;  // graphic records
};

struct Gate {
  int id = 0;
  std::string symbolKey;  // "PARTS:nand2"
  std::string libraryText, nameText;  // as the I record spells them
  int x = 0, y = 0;
  std::vector<Attr> attrs;
  std::map<int, std::vector<Attr>> pinAttrs;  // by pin id
  bool fixed = false;  // part of the bus cell: not moved nor deleted
};

// A joint: at a gate's pin (gate id not 0) or at a place of its own.
struct Joint {
  int gate = 0, pin = 0;
  int x = 0, y = 0;
  int type = 1;
};

struct Segment {
  int a = 0, b = 0;  // joint numbers from 0
  bool bus = false;
  std::string label;
  std::vector<Attr> attrs;
};

struct Net {
  int id = 0;
  std::vector<Joint> joints;
  std::vector<Segment> segments;
  bool bus = false;  // a bus drawing (its rippers' stubs are its S segments)
};

struct Sheet {
  std::string library;  // key ("MAIN")
  std::string name;
  int number = 1;
  int nextId = 1;
  int width = 1100, height = 850;
  std::vector<Attr> attrs;  // U records
  std::vector<Gate> gates;
  std::vector<Net> nets;
  std::vector<std::string> graphics;
  std::vector<std::pair<int, Attr>> occurrences;  // its .oat file: instance id, attribute
  bool child = false;  // the sheet of a composite symbol: never deleted nor renamed
  std::string Key() const { return library + ":" + name + "." + std::to_string(number); }
};

struct Library {
  std::string key;     // "MAIN"
  std::string spelt;   // in tarn.ini
  std::string folder;  // "main"
  std::string mode;    // "pw", "r"
  std::string refText;  // how instance records spell it
};

struct Design {
  std::vector<Library> libraries;
  std::vector<Symbol> symbols;
  std::vector<Sheet> sheets;
  int counter = 0;  // for fresh names and values
};

// ---- Rendering ----

inline const Library& LibraryOf(const Design& d, const std::string& key) {
  for (const Library& l : d.libraries)
    if (l.key == key) return l;
  return d.libraries.front();
}

inline const Symbol* FindSymbol(const Design& d, const std::string& key) {
  for (const Symbol& s : d.symbols)
    if (s.library + ":" + s.name == key) return &s;
  return nullptr;
}

inline const PinDef* FindPin(const Symbol& s, int id) {
  for (const PinDef& p : s.pins)
    if (p.id == id) return &p;
  return nullptr;
}

inline std::string AttrRecord(char kind, int x, int y, const Attr& a) {
  const std::string vis = kind == 'U' ? std::to_string(a.vis) : std::to_string(a.vis);
  return std::string(1, kind) + " " + std::to_string(x + a.dx) + " " + std::to_string(y + a.dy) + " 10 0 1 " + vis +
         " " + a.name + "=" + a.value + "\n";
}

// Where a joint lies: at its gate's pin, or its own place.
inline void JointPlace(const Design& d, const Sheet& s, const Joint& j, int& x, int& y) {
  x = j.x;
  y = j.y;
  if (j.gate == 0) return;
  for (const Gate& g : s.gates) {
    if (g.id != j.gate) continue;
    const Symbol* symbol = FindSymbol(d, g.symbolKey);
    const PinDef* p = symbol != nullptr ? FindPin(*symbol, j.pin) : nullptr;
    if (p != nullptr) x = g.x + p->x1, y = g.y + p->y1;
  }
}

// A joint's type as the model derives it from its segments, which is what a
// writer writes: a segment's first joint is the one with the larger
// coordinates, and two segments in one direction make a straight joint when
// they continue each other, else a corner. A pin joint keeps its type.
inline int DerivedJointType(const Net& n, const std::vector<std::pair<int, int>>& at, size_t k) {
  struct Ends {
    size_t first, second;
    int direction;  // 0 horizontal, 1 vertical, 2 diagonal
  };
  std::vector<Ends> mine;
  bool bus = false;
  for (const Segment& g : n.segments) {
    const size_t a = size_t(g.a), b = size_t(g.b);
    if (a != k && b != k) continue;
    bus = bus || g.bus;
    Ends e{b, a, 2};
    if (at[b].first < at[a].first || at[b].second < at[a].second) e = {a, b, 2};
    e.direction = at[a].first == at[b].first ? 1 : at[a].second == at[b].second ? 0 : 2;
    mine.push_back(e);
  }
  if (n.joints[k].gate != 0) return n.joints[k].type;
  int type = mine.empty() ? 0 : mine.size() == 1 ? 1 : mine.size() == 2 ? 3 : 5;
  if (mine.size() == 2 && mine[0].direction == mine[1].direction && mine[0].direction != 2 &&
      mine[0].second != mine[1].second && mine[0].first != mine[1].first)
    type = 4;
  return type != 0 && bus ? type + 6 : type;
}

inline std::string RenderSheet(const Design& d, const Sheet& s) {
  std::string out = "V 53\nF Case\nY 0\nD 0 0 " + std::to_string(s.width) + " " + std::to_string(s.height) +
                    "\nZ 1\ni " + std::to_string(s.nextId - 1) + "\n";
  for (const Attr& a : s.attrs) out += AttrRecord('U', 900, 50, a);
  // Which joint of which net each pin of each gate is at.
  std::map<std::pair<int, int>, std::pair<int, int>> pinJoints;
  for (const Net& n : s.nets) {
    out += "N " + std::to_string(n.id) + "\n";
    std::vector<std::pair<int, int>> at(n.joints.size());
    for (size_t k = 0; k < n.joints.size(); ++k) JointPlace(d, s, n.joints[k], at[k].first, at[k].second);
    for (size_t k = 0; k < n.joints.size(); ++k) {
      const Joint& j = n.joints[k];
      const auto [x, y] = at[k];
      out += "J " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(DerivedJointType(n, at, k)) +
             "\n";
      if (j.gate != 0) pinJoints[{j.gate, j.pin}] = {n.id, int(k) + 1};
    }
    for (const Segment& g : n.segments) {
      out += std::string(g.bus ? "B " : "S ") + std::to_string(g.a + 1) + " " + std::to_string(g.b + 1) + "\n";
      int x = 0, y = 0;
      JointPlace(d, s, n.joints[size_t(g.a)], x, y);
      if (!g.label.empty())
        out += "L " + std::to_string(x + 7) + " " + std::to_string(y + 2) + " 10 0 1 0 1 0 " + g.label + "\n";
      for (const Attr& a : g.attrs) out += AttrRecord('A', x, y, a);
    }
  }
  for (const Gate& g : s.gates) {
    out += "I " + std::to_string(g.id) + " " + g.libraryText + ":" + g.nameText + " 1 " + std::to_string(g.x) + " " +
           std::to_string(g.y) + " 0 1 '\n";
    for (const Attr& a : g.attrs) out += AttrRecord('A', g.x, g.y, a);
    const Symbol* symbol = FindSymbol(d, g.symbolKey);
    if (symbol == nullptr) continue;
    for (const PinDef& p : symbol->pins) {
      const auto at = pinJoints.find({g.id, p.id});
      if (at != pinJoints.end()) {
        out += "C " + std::to_string(at->second.first) + " " + std::to_string(at->second.second) + " " +
               std::to_string(p.id) + " 0\n";
      } else {
        out += "X " + std::to_string(p.id) + " 0\n";
      }
      const auto attrs = g.pinAttrs.find(p.id);
      if (attrs != g.pinAttrs.end())
        for (const Attr& a : attrs->second) out += AttrRecord('A', g.x + p.x1, g.y + p.y1, a);
    }
  }
  for (const std::string& r : s.graphics) out += r + "\n";
  return out + "E\n";
}

inline std::string RenderSymbol(const Symbol& s) {
  std::string out = "V 53\nF Case\nY " + std::to_string(s.type) + "\nD 0 0 60 40\nZ 10\ni " +
                    std::to_string(s.pins.size()) + "\n";
  for (const Attr& a : s.attrs) out += AttrRecord('U', 0, 50, a);
  for (const PinDef& p : s.pins) {
    out += "P " + std::to_string(p.id) + " " + std::to_string(p.x1) + " " + std::to_string(p.y1) + " " +
           std::to_string(p.x2) + " " + std::to_string(p.y2) + " 0 " + (p.output ? "3" : "2") + " 0\n";
    const int lx = p.output ? p.x2 + 8 : p.x2 - 8, ly = p.y1 + 2;
    out += "L " + std::to_string(lx) + " " + std::to_string(ly) + " 8 0 " + (p.output ? "7" : "1") + " 0 1 0 " +
           p.label + "\n";
    for (const Attr& a : p.attrs) out += AttrRecord('A', p.x2, p.y2, a);
  }
  for (const std::string& r : s.drawing) out += r + "\n";
  return out + "E\n";
}

inline std::string RenderOccurrences(const Sheet& s) {
  std::string out = "V 3\n";
  int last = 0;
  for (const auto& [id, a] : s.occurrences) {
    if (id != last) out += "C $1I" + std::to_string(id) + "\n";
    last = id;
    out += "A " + a.name + "=" + a.value + "\n";
  }
  return out;
}

inline std::string RenderTarnIni(const Design& d) {
  std::string out;
  for (const Library& l : d.libraries) out += "DIR [" + l.mode + "] libs\\" + l.folder + " (" + l.spelt + ")\n";
  return out;
}

// The project's files, by path relative to the project directory.
using Files = std::map<std::string, std::string>;

inline std::string SheetPath(const Design& d, const Sheet& s) {
  return "libs/" + LibraryOf(d, s.library).folder + "/sch/" + s.name + "." + std::to_string(s.number);
}
inline std::string SymbolPath(const Design& d, const Symbol& s) {
  return "libs/" + LibraryOf(d, s.library).folder + "/sym/" + s.name + ".1";
}

inline Files Render(const Design& d) {
  Files files;
  files["tarn.ini"] = RenderTarnIni(d);
  for (const Symbol& s : d.symbols) files[SymbolPath(d, s)] = RenderSymbol(s);
  for (const Sheet& s : d.sheets) {
    files[SheetPath(d, s)] = RenderSheet(d, s);
    if (!s.occurrences.empty())
      files["libs/" + LibraryOf(d, s.library).folder + "/sch/" + s.name + ".oat"] = RenderOccurrences(s);
  }
  return files;
}

// Makes the project directory hold exactly the files (with the settings and
// empty folders a project needs); other files of its libraries go.
inline void WriteProject(const std::string& dir, const Files& files, const std::string& settings) {
  namespace fs = std::filesystem;
  fs::create_directories(dir);
  if (fs::exists(dir + "/libs")) {
    std::vector<fs::path> stale;
    for (const auto& e : fs::recursive_directory_iterator(dir + "/libs")) {
      if (!e.is_regular_file()) continue;
      const std::string rel = fs::relative(e.path(), dir).generic_string();
      if (files.count(rel) == 0) stale.push_back(e.path());
    }
    for (const fs::path& p : stale) fs::remove(p);
  }
  if (!fs::exists(dir + "/lintara-settings.xml")) fs::copy_file(settings, dir + "/lintara-settings.xml");
  for (const auto& [rel, text] : files) {
    const std::string path = dir + "/" + rel;
    fs::create_directories(fs::path(path).parent_path());
    std::string old;
    {
      std::ifstream in(path, std::ios::binary);
      if (in) old.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    if (old != text || !fs::exists(path)) std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  }
  for (const char* f : {"libs/main/sym", "libs/main/wir", "libs/parts/wir", "libs/cells/wir"})
    fs::create_directories(dir + "/" + f);
}

// ---- Generation ----

class Random {
 public:
  explicit Random(uint64_t seed) : engine_(seed) {}
  int Below(int n) { return n <= 1 ? 0 : int(std::uniform_int_distribution<int>(0, n - 1)(engine_)); }
  bool Chance(int percent) { return Below(100) < percent; }
  template <class T>
  T& Pick(std::vector<T>& v) {
    return v[size_t(Below(int(v.size())))];
  }
  uint64_t Next() { return engine_(); }

 private:
  std::mt19937_64 engine_;
};

inline std::string Fresh(Design& d, const char* prefix) { return prefix + std::to_string(++d.counter); }

inline Attr MakeAttr(const std::string& name, const std::string& value, int dx, int dy, int vis = 1) {
  Attr a;
  a.name = name;
  a.value = value;
  a.dx = dx;
  a.dy = dy;
  a.vis = vis;
  return a;
}

inline PinDef MakePin(int id, int x, int y, bool output, const std::string& label) {
  PinDef p;
  p.id = id;
  p.x1 = x;
  p.y1 = y;
  p.x2 = output ? x - 10 : x + 10;
  p.y2 = y;
  p.output = output;
  p.label = label;
  return p;
}

// A gate symbol: inputs on the left (x 0), the output on the right (x 60).
inline Symbol MakeGateSymbol(const std::string& library, const std::string& name, int inputs, int type = 1) {
  Symbol s;
  s.library = library;
  s.name = name;
  s.type = type;
  if (type == 1) s.attrs.push_back(MakeAttr("SYMTYPE", "GATE", 0, 0, 0));
  s.attrs.push_back(MakeAttr("REFDES", type == 0 ? "H?" : "U?", 0, 10, 0));
  static const int ys[3][3] = {{20, 0, 0}, {10, 30, 0}, {10, 20, 30}};
  for (int k = 0; k < inputs; ++k) s.pins.push_back(MakePin(k + 1, 0, ys[inputs - 1][k], false, std::string(1, char('A' + k))));
  s.pins.push_back(MakePin(inputs + 1, 60, 20, true, "Y"));
  if (type == 0) {
    s.drawing = {"b 10 0 50 40", "T 30 20 10 0 5 " + name};
  } else {
    s.drawing = {"l 3 10 0 10 40 30 40", "a 30 0 50 20 30 40", "c 52 20 2"};
  }
  return s;
}

// Gate cells of a sheet lie on a grid: column c, row r at (100 + 200c, 100 + 100r).
inline bool CellFree(const Sheet& s, int x, int y) {
  for (const Gate& g : s.gates)
    if (g.x == x && g.y == y) return false;
  return true;
}

inline bool FreeCell(Random& r, const Sheet& s, int& x, int& y) {
  for (int tries = 0; tries < 60; ++tries) {
    x = 100 + 200 * r.Below(5);
    y = 100 + 100 * r.Below(6);
    if (CellFree(s, x, y)) return true;
  }
  return false;
}

// Symbols a sheet may place: gates, and composite symbols other than its
// own and those above it (a composite symbol of a lower number only).
inline std::vector<std::string> PlaceableSymbols(const Design& d, const Sheet& s) {
  std::vector<std::string> keys;
  for (const Symbol& sym : d.symbols) {
    if (sym.type == 0) {
      if (s.child && !(s.name > sym.name)) continue;  // blk2 may place blk1, never the other way
      if (s.library != "MAIN" && s.library != "CELLS") continue;
    }
    keys.push_back(sym.library + ":" + sym.name);
  }
  return keys;
}

inline std::string RefText(Random& r, const Design& d, const std::string& library) {
  std::string t = LibraryOf(d, library).refText;
  if (r.Chance(20))
    for (char& c : t) c = char(std::tolower(static_cast<unsigned char>(c)));
  return t;
}

inline std::string NameText(Random& r, const std::string& name) {
  std::string t = name;
  const int mode = r.Below(3);
  for (char& c : t) c = mode == 1 ? char(std::toupper(static_cast<unsigned char>(c))) : c;
  if (mode == 2 && !t.empty()) t[0] = char(std::toupper(static_cast<unsigned char>(t[0])));
  if (mode == 0)
    for (char& c : t) c = char(std::toupper(static_cast<unsigned char>(c)));
  return t;
}

// A new gate of the symbol at a free cell; false when none is free.
inline bool AddGate(Random& r, Design& d, Sheet& s, const std::string& key, Gate*& added) {
  int x = 0, y = 0;
  if (!FreeCell(r, s, x, y)) return false;
  const Symbol* symbol = FindSymbol(d, key);
  Gate g;
  g.id = s.nextId++;
  g.symbolKey = key;
  g.libraryText = RefText(r, d, symbol->library);
  g.nameText = NameText(r, symbol->name);
  g.x = x;
  g.y = y;
  g.attrs.push_back(MakeAttr("REFDES", (symbol->type == 0 ? "H" : "U") + std::to_string(g.id), 0, -10, 3));
  if (r.Chance(30)) g.attrs.push_back(MakeAttr("VALUE", Fresh(d, "v"), 20, 45));
  s.gates.push_back(g);
  added = &s.gates.back();
  return true;
}

inline int PinCount(const Design& d, const Gate& g) {
  const Symbol* s = FindSymbol(d, g.symbolKey);
  return s != nullptr ? int(s->pins.size()) : 0;
}

inline bool PinTaken(const Sheet& s, int gate, int pin) {
  for (const Net& n : s.nets)
    for (const Joint& j : n.joints)
      if (j.gate == gate && j.pin == pin) return true;
  return false;
}

// A star net: a hub (never on a pin: its place ends in 5) and its ends.
inline Net& AddStarNet(Design& d, Sheet& s, int hx, int hy, const std::vector<std::pair<int, int>>& pins, int freeEnds,
                       const std::string& label) {
  Net n;
  n.id = s.nextId++;
  Joint hub;
  hub.x = hx;
  hub.y = hy;
  const int ends = int(pins.size()) + freeEnds;
  hub.type = ends >= 3 ? 5 : ends == 2 ? 3 : 1;
  n.joints.push_back(hub);
  for (const auto& [gate, pin] : pins) {
    Joint j;
    j.gate = gate;
    j.pin = pin;
    j.type = 2;
    n.joints.push_back(j);
  }
  for (int k = 0; k < freeEnds; ++k) {
    Joint j;
    j.x = hx - 30 - 20 * k;
    j.y = hy + 20;
    j.type = 1;
    n.joints.push_back(j);
  }
  for (size_t k = 1; k < n.joints.size(); ++k) {
    Segment g;
    g.a = 0;
    g.b = int(k);
    n.segments.push_back(g);
  }
  if (!n.segments.empty()) n.segments[0].label = label;
  (void)d;
  s.nets.push_back(n);
  return s.nets.back();
}

// Nets for a gate's free pins: its output drives the input of another gate
// or a free end; its inputs get a free end or stay open.
inline void WireGate(Random& r, Design& d, Sheet& s, const Gate& g) {
  const Symbol* symbol = FindSymbol(d, g.symbolKey);
  if (symbol == nullptr) return;
  for (const PinDef& p : symbol->pins) {
    if (PinTaken(s, g.id, p.id) || r.Chance(15)) continue;
    std::vector<std::pair<int, int>> pins{{g.id, p.id}};
    if (p.output) {
      // Up to two inputs of other gates that are still open.
      for (const Gate& other : s.gates) {
        if (other.id == g.id || pins.size() >= 3 || r.Chance(50)) continue;
        const Symbol* os = FindSymbol(d, other.symbolKey);
        if (os == nullptr) continue;
        for (const PinDef& q : os->pins) {
          if (q.output || PinTaken(s, other.id, q.id)) continue;
          pins.push_back({other.id, q.id});
          break;
        }
      }
    }
    const int hx = g.x + p.x1 + (p.output ? 25 : -25), hy = g.y + p.y1 + 5;
    const std::string label = r.Chance(85) ? Fresh(d, "S") : std::string();
    Net& n = AddStarNet(d, s, hx, hy, pins, pins.size() == 1 ? 1 : r.Below(2), label);
    if (!label.empty() && r.Chance(25)) n.segments[0].attrs.push_back(MakeAttr("NETNOTE", Fresh(d, "n"), 5, 10));
  }
}

// The bus cell of a top sheet: bus B[0:3] with two rippers (B1, B2), an
// array instance of the gate on its end, whose output drives bus Q[0:3] and
// whose second input takes a net EN.
inline void AddBusCell(Random& r, Design& d, Sheet& s) {
  const std::string bus = Fresh(d, "D"), out = Fresh(d, "Q");
  Gate g;
  g.id = s.nextId++;
  g.symbolKey = "PARTS:nand2";
  g.libraryText = RefText(r, d, "PARTS");
  g.nameText = NameText(r, "nand2");
  g.x = 520;
  g.y = 790;
  g.fixed = true;
  g.attrs.push_back(MakeAttr("REFDES", "UA" + std::to_string(g.id), 0, -10, 3));
  g.attrs.push_back(MakeAttr("$ARRAY", "4", 0, -20, 1));
  s.gates.push_back(g);

  Net b;
  b.id = s.nextId++;
  b.bus = true;
  const int y = 800;
  b.joints = {{0, 0, 100, y, 7}, {0, 0, 150, y, 11}, {0, 0, 250, y, 11}, {g.id, 1, 0, 0, 8},
              {0, 0, 150, y - 50, 1}, {0, 0, 250, y - 50, 1}};
  b.segments = {{0, 1, true, bus + "[0:3]", {}}, {1, 2, true, "", {}}, {2, 3, true, "", {}},
                {1, 4, false, bus + "1", {}}, {2, 5, false, bus + "2", {}}};
  s.nets.push_back(b);

  Net en;
  en.id = s.nextId++;
  en.joints = {{0, 0, 475, 825, 1}, {g.id, 2, 0, 0, 2}};
  en.segments = {{0, 1, false, Fresh(d, "EN"), {}}};
  s.nets.push_back(en);

  Net q;
  q.id = s.nextId++;
  q.bus = true;
  q.joints = {{g.id, 3, 0, 0, 8}, {0, 0, 645, 810, 7}};
  q.segments = {{0, 1, true, out + "[0:3]", {}}};
  s.nets.push_back(q);
}

inline Sheet& AddSheet(Random& r, Design& d, const std::string& library, const std::string& name, int number,
                       bool child) {
  Sheet s;
  s.library = library;
  s.name = name;
  s.number = number;
  s.child = child;
  s.attrs.push_back(MakeAttr("TITLE", Fresh(d, "title"), 0, 0));
  if (r.Chance(30)) s.attrs.push_back(MakeAttr("AUTHOR", Fresh(d, "a"), 0, 20));
  d.sheets.push_back(s);
  Sheet& added = d.sheets.back();
  const std::vector<std::string> placeable = PlaceableSymbols(d, added);
  const int gates = 2 + r.Below(3);
  for (int k = 0; k < gates; ++k) {
    Gate* g = nullptr;
    std::vector<std::string> keys = placeable;
    AddGate(r, d, added, r.Pick(keys), g);
  }
  const std::vector<Gate> placed = added.gates;
  for (const Gate& g : placed) WireGate(r, d, added, g);
  if (r.Chance(40)) added.graphics.push_back("T 600 700 20 0 1 " + Fresh(d, "note"));
  if (r.Chance(30)) added.graphics.push_back("b 700 600 800 650");
  return added;
}

inline Design Generate(uint64_t seed) {
  Random r(seed);
  Design d;
  // CELLS is spelt "Cells" in tarn.ini and "cells" or "CELLS" in records.
  d.libraries = {{"MAIN", "MAIN", "main", "pw", "main"},
                 {"PARTS", "PARTS", "parts", "r", "parts"},
                 {"CELLS", "Cells", "cells", "r", "CELLS"}};
  d.symbols.push_back(MakeGateSymbol("PARTS", "nand2", 2));
  d.symbols.push_back(MakeGateSymbol("PARTS", "inv", 1));
  d.symbols.push_back(MakeGateSymbol("CELLS", "and3", 3));
  d.symbols.back().attrs.push_back(MakeAttr("VALUE", Fresh(d, "v"), 0, 20, 0));
  const int blocks = 1 + r.Below(2);
  for (int k = 1; k <= blocks; ++k) d.symbols.push_back(MakeGateSymbol("MAIN", "blk" + std::to_string(k), 2, 0));
  for (int k = 1; k <= blocks; ++k) AddSheet(r, d, "MAIN", "blk" + std::to_string(k), 1, true);
  Sheet& top = AddSheet(r, d, "MAIN", "top", 1, false);
  AddBusCell(r, d, top);
  if (r.Chance(50)) AddSheet(r, d, "CELLS", "top", 1, false);
  if (r.Chance(40)) AddSheet(r, d, "MAIN", "top", 2, false);
  // An occurrence file of the top sheet.
  for (Sheet& s : d.sheets)
    if (s.name == "top" && s.library == "MAIN" && s.number == 1 && !s.gates.empty())
      s.occurrences.push_back({s.gates.front().id, MakeAttr("SPEED", Fresh(d, "f"), 0, 0)});
  return d;
}


// ---- Edits ----

enum class Edit {
  kNetRename,
  kNetTakesAnotherName,  // a net renamed to another net's name (back by a revert)
  kNetAttributeAdd,      // its name repeated, at times
  kNetAttributeChange,
  kNetAttributeRemove,
  kGateMove,
  kGateAdd,
  kGateDelete,
  kGateAttributeAdd,  // its name repeated, at times
  kGateAttributeChange,
  kGateAttributeRemove,
  kGateAttributeMove,
  kPinAttributeAdd,
  kPinAttributeChange,
  kPinAttributeRemove,
  kSymbolNameCase,   // an instance spells its symbol or library otherwise
  kLibraryRespelt,   // tarn.ini spells a library otherwise
  kSheetAdd,
  kSheetAttributeAdd,  // its name repeated, at times
  kSheetAttributeChange,
  kSheetAttributeRemove,
  kSheetGraphic,
  kOccurrence,  // the occurrence file of a sheet
  kSymbolDrawing,
  kPinMove,
  kPinRename,
  kSymbolAttributeAdd,  // its name repeated, at times
  kSymbolAttributeChange,
  kSymbolAttributeRemove,
  kSymbolPinAttribute,  // added (its name repeated, at times), changed or removed
  kBusRename,
  kArrayCount,
  kSheetRename,
  kSheetDelete,
  kFirstOfNameRemoved,  // an instance, pin or net holding a name twice or more loses the first
  kCount
};

inline const char* EditName(Edit e) {
  static const char* const names[] = {
      "net renamed", "net renamed to another net's name", "net attribute added", "net attribute changed",
      "net attribute removed", "instance moved", "instance added", "instance deleted", "instance attribute added",
      "instance attribute changed", "instance attribute removed", "instance attribute moved",
      "pin attribute added", "pin attribute changed", "pin attribute removed", "symbol named in other case",
      "library respelt", "sheet added", "sheet attribute added", "sheet attribute changed",
      "sheet attribute removed", "sheet graphic", "occurrence attribute", "symbol drawing", "symbol pin moved",
      "symbol pin renamed", "symbol attribute added", "symbol attribute changed", "symbol attribute removed",
      "symbol pin attribute", "bus renamed", "array count", "sheet renamed", "sheet deleted",
      "first of a repeated name removed"};
  return names[int(e)];
}

// Names given to attributes an edit adds: a name the object has is taken
// again half the time.
inline std::string AttributeName(Random& r, const std::vector<Attr>& held, std::vector<std::string> names) {
  std::vector<std::string> repeatable;
  for (const Attr& a : held)
    if (a.name != "REFDES" && a.name != "$ARRAY" && a.name != "TITLE" && a.name != "SYMTYPE") repeatable.push_back(a.name);
  if (!repeatable.empty() && r.Chance(50)) return r.Pick(repeatable);
  return r.Pick(names);
}

// An attribute of the list other than the ones a design must keep.
inline Attr* EditableAttribute(Random& r, std::vector<Attr>& list, bool keepRefdes) {
  std::vector<Attr*> fit;
  for (Attr& a : list)
    if (a.name != "$ARRAY" && a.name != "SYMTYPE" && (!keepRefdes || a.name != "REFDES")) fit.push_back(&a);
  return fit.empty() ? nullptr : r.Pick(fit);
}

inline void RemoveAttribute(std::vector<Attr>& list, const Attr* a) {
  list.erase(list.begin() + (a - list.data()));
}

struct Target {
  Sheet* sheet = nullptr;
  Net* net = nullptr;
  Segment* segment = nullptr;
};

// A labelled segment of a net that is not a bus drawing.
inline bool PickNetLabel(Random& r, Design& d, Target& t) {
  std::vector<Target> found;
  for (Sheet& s : d.sheets)
    for (Net& n : s.nets)
      if (!n.bus)
        for (Segment& g : n.segments)
          if (!g.label.empty()) found.push_back({&s, &n, &g});
  if (found.empty()) return false;
  t = r.Pick(found);
  return true;
}

// The attribute list of an instance, one of its pins or a labelled net
// segment, with its kind's names, value prefix and text offsets.
struct OwnerList {
  std::vector<Attr>* list = nullptr;
  std::string what, prefix;
  std::vector<std::string> names;
  int dx = 0, dy = 0;
};

// The first attribute of the list whose name it holds twice or more.
inline Attr* FirstOfRepeatedName(std::vector<Attr>& list) {
  std::map<std::string, int> count;
  for (const Attr& a : list)
    if (a.name != "REFDES" && a.name != "$ARRAY") ++count[a.name];
  for (Attr& a : list)
    if (count[a.name] >= 2) return &a;
  return nullptr;
}

// Every instance's, pin's (of the symbol's pins) and labelled net segment's list.
inline std::vector<OwnerList> AttributeOwners(Design& d);

// An owner holding a name twice or more loses the first of them; when none
// does, a random owner gets two of one name (of one value at times). What
// was done, or "".
inline std::string RemoveFirstOfName(Random& r, Design& d) {
  std::vector<OwnerList> owners = AttributeOwners(d), repeated;
  if (owners.empty()) return "";
  for (const OwnerList& o : owners)
    if (FirstOfRepeatedName(*o.list) != nullptr) repeated.push_back(o);
  if (!repeated.empty() && r.Chance(80)) {
    OwnerList& o = r.Pick(repeated);
    Attr* a = FirstOfRepeatedName(*o.list);
    const std::string what = o.what + " loses the first of its " + a->name + " attributes (" + a->value + ")";
    RemoveAttribute(*o.list, a);
    return what;
  }
  // A value given twice stands twice at one place, where the reader keeps
  // one of the two (a duplicate) and the sheet numbers its texts otherwise;
  // at two places the two would share their display record in the database,
  // which is keyed by the value.
  OwnerList& o = r.Pick(owners);
  std::vector<Attr>& list = *o.list;
  const std::string name = AttributeName(r, list, o.names);
  const std::string first = Fresh(d, o.prefix.c_str());
  const std::string second = r.Chance(40) ? first : Fresh(d, o.prefix.c_str());
  const int dy = o.dy + 10 * int(list.size());
  list.push_back(MakeAttr(name, first, o.dx, dy));
  list.push_back(MakeAttr(name, second, o.dx, second == first ? dy : dy + 10));
  return o.what + " gets " + name + "=" + first + " and " + name + "=" + second;
}

inline Gate* PickGate(Random& r, Design& d, Sheet** sheet, bool movable) {
  std::vector<std::pair<Sheet*, Gate*>> found;
  for (Sheet& s : d.sheets)
    for (Gate& g : s.gates)
      if (!movable || !g.fixed) found.push_back({&s, &g});
  if (found.empty()) return nullptr;
  auto& [s, g] = r.Pick(found);
  if (sheet != nullptr) *sheet = s;
  return g;
}

inline std::vector<OwnerList> AttributeOwners(Design& d) {
  std::vector<OwnerList> owners;
  for (Sheet& s : d.sheets) {
    for (Gate& g : s.gates) {
      const std::string instance = s.Key() + ": instance " + std::to_string(g.id);
      owners.push_back({&g.attrs, instance, "v", {"VALUE", "NOTE", "PART"}, 20, 45});
      if (const Symbol* symbol = FindSymbol(d, g.symbolKey))
        for (const auto& p : symbol->pins)
          owners.push_back(
              {&g.pinAttrs[p.id], instance + " pin " + std::to_string(p.id), "p", {"PINNOTE", "LOAD"}, 3, 3});
    }
    for (Net& n : s.nets)
      if (!n.bus)
        for (Segment& g : n.segments)
          if (!g.label.empty())
            owners.push_back({&g.attrs, s.Key() + ": net " + g.label, "n", {"NETNOTE", "NETCLASS"}, 5, 10});
  }
  return owners;
}

// Applies one edit chosen by `r`; what was done, or "" when the design has
// nothing it applies to. Pins of `frozen` symbols do not move (sheets the
// design no longer has, still stored, place them).
inline std::string ApplyEdit(Random& r, Design& d, Edit e, const std::set<std::string>& frozen) {
  switch (e) {
    case Edit::kNetRename: {
      Target t;
      if (!PickNetLabel(r, d, t)) return "";
      const std::string old = t.segment->label;
      t.segment->label = Fresh(d, "S");
      return t.sheet->Key() + ": net " + old + " renamed " + t.segment->label;
    }
    case Edit::kNetTakesAnotherName: {
      Target a, b;
      if (!PickNetLabel(r, d, a) || !PickNetLabel(r, d, b) || a.segment == b.segment) return "";
      const std::string old = a.segment->label;
      a.segment->label = b.segment->label;
      return a.sheet->Key() + ": net " + old + " renamed " + a.segment->label + ", the name of another net";
    }
    case Edit::kNetAttributeAdd: {
      Target t;
      if (!PickNetLabel(r, d, t)) return "";
      const std::string name = AttributeName(r, t.segment->attrs, {"NETNOTE", "NETCLASS"});
      const std::string value = Fresh(d, "n");
      // At times on another of the net's wires: the entries are the net's all the same.
      Segment* wire = t.segment;
      if (t.net->segments.size() > 1 && r.Chance(30)) wire = &r.Pick(t.net->segments);
      wire->attrs.push_back(MakeAttr(name, value, 5, 10 + 10 * int(wire->attrs.size())));
      return t.sheet->Key() + ": net " + t.segment->label + " gets " + name + "=" + value +
             (wire != t.segment ? " on another wire" : "");
    }
    case Edit::kNetAttributeChange:
    case Edit::kNetAttributeRemove: {
      Target t;
      if (!PickNetLabel(r, d, t)) return "";
      // The labelled wire's attributes, then the other wires'.
      std::vector<std::pair<std::vector<Attr>*, size_t>> places;
      std::vector<Attr> all;
      const auto take = [&](std::vector<Attr>& list) {
        for (size_t i = 0; i < list.size(); ++i) places.emplace_back(&list, i), all.push_back(list[i]);
      };
      take(t.segment->attrs);
      for (Segment& g : t.net->segments)
        if (&g != t.segment) take(g.attrs);
      const Attr* picked = EditableAttribute(r, all, false);
      if (picked == nullptr) return "";
      auto [list, k] = places[size_t(picked - all.data())];
      Attr* a = &(*list)[k];
      const std::string what = t.sheet->Key() + ": net " + t.segment->label + " attribute " + a->name + "=" + a->value;
      if (e == Edit::kNetAttributeRemove) {
        RemoveAttribute(*list, a);
        return what + " removed";
      }
      a->value = Fresh(d, "n");
      return what + " becomes " + a->value;
    }
    case Edit::kGateMove: {
      Sheet* s = nullptr;
      Gate* g = PickGate(r, d, &s, true);
      int x = 0, y = 0;
      if (g == nullptr || !FreeCell(r, *s, x, y)) return "";
      const std::string what = s->Key() + ": instance " + std::to_string(g->id) + " moved from " +
                               std::to_string(g->x) + "," + std::to_string(g->y);
      g->x = x;
      g->y = y;
      return what + " to " + std::to_string(x) + "," + std::to_string(y);
    }
    case Edit::kGateAdd: {
      Sheet& s = r.Pick(d.sheets);
      std::vector<std::string> keys = PlaceableSymbols(d, s);
      Gate* g = nullptr;
      if (!AddGate(r, d, s, r.Pick(keys), g)) return "";
      const Gate added = *g;
      WireGate(r, d, s, added);
      return s.Key() + ": instance " + std::to_string(added.id) + " of " + added.symbolKey + " added";
    }
    case Edit::kGateDelete: {
      Sheet* s = nullptr;
      Gate* g = PickGate(r, d, &s, true);
      if (g == nullptr) return "";
      const int id = g->id;
      // Its pins' joints become plain ends where they were.
      for (Net& n : s->nets)
        for (Joint& j : n.joints)
          if (j.gate == id) {
            int x = 0, y = 0;
            JointPlace(d, *s, j, x, y);
            j = Joint{0, 0, x + 5, y + 5, 1};
          }
      std::erase_if(s->occurrences, [&](const auto& o) { return o.first == id; });
      s->gates.erase(s->gates.begin() + (g - s->gates.data()));
      return s->Key() + ": instance " + std::to_string(id) + " deleted";
    }
    case Edit::kGateAttributeAdd: {
      Sheet* s = nullptr;
      Gate* g = PickGate(r, d, &s, false);
      if (g == nullptr) return "";
      const std::string name = AttributeName(r, g->attrs, {"VALUE", "NOTE", "PART"});
      g->attrs.push_back(MakeAttr(name, Fresh(d, "v"), 20, 45 + 10 * int(g->attrs.size())));
      return s->Key() + ": instance " + std::to_string(g->id) + " gets " + name + "=" + g->attrs.back().value;
    }
    case Edit::kGateAttributeChange:
    case Edit::kGateAttributeRemove:
    case Edit::kGateAttributeMove: {
      Sheet* s = nullptr;
      Gate* g = PickGate(r, d, &s, false);
      if (g == nullptr) return "";
      Attr* a = EditableAttribute(r, g->attrs, e == Edit::kGateAttributeRemove);
      if (a == nullptr) return "";
      const std::string what = s->Key() + ": instance " + std::to_string(g->id) + " attribute " + a->name + "=" +
                               a->value;
      if (e == Edit::kGateAttributeRemove) {
        RemoveAttribute(g->attrs, a);
        return what + " removed";
      }
      if (e == Edit::kGateAttributeMove) {
        // Texts of one name and value share their display record in the
        // database (keyed by the value): such a text moves with its twins.
        const Attr old = *a;
        const int vis = 1 + r.Below(3);
        for (Attr& twin : g->attrs)
          if (twin.name == old.name && twin.value == old.value) {
            twin.dx += 10;
            twin.vis = vis;
          }
        return what + " moved";
      }
      a->value = a->name == "REFDES" ? "U" + Fresh(d, "") : Fresh(d, "v");
      return what + " becomes " + a->value;
    }
    case Edit::kPinAttributeAdd:
    case Edit::kPinAttributeChange:
    case Edit::kPinAttributeRemove: {
      Sheet* s = nullptr;
      Gate* g = PickGate(r, d, &s, false);
      const Symbol* symbol = g != nullptr ? FindSymbol(d, g->symbolKey) : nullptr;
      if (symbol == nullptr || symbol->pins.empty()) return "";
      const int pin = symbol->pins[size_t(r.Below(int(symbol->pins.size())))].id;
      std::vector<Attr>& list = g->pinAttrs[pin];
      const std::string what = s->Key() + ": instance " + std::to_string(g->id) + " pin " + std::to_string(pin);
      if (e == Edit::kPinAttributeAdd) {
        const std::string name = AttributeName(r, list, {"PINNOTE", "LOAD"});
        list.push_back(MakeAttr(name, Fresh(d, "p"), 3, 3 + 10 * int(list.size())));
        return what + " gets " + name + "=" + list.back().value;
      }
      Attr* a = EditableAttribute(r, list, false);
      if (a == nullptr) return "";
      const std::string old = a->name + "=" + a->value;
      if (e == Edit::kPinAttributeRemove) {
        RemoveAttribute(list, a);
        if (list.empty()) g->pinAttrs.erase(pin);
        return what + " attribute " + old + " removed";
      }
      a->value = Fresh(d, "p");
      return what + " attribute " + old + " becomes " + a->value;
    }
    case Edit::kFirstOfNameRemoved:
      return RemoveFirstOfName(r, d);
    case Edit::kSymbolNameCase: {
      Sheet* s = nullptr;
      Gate* g = PickGate(r, d, &s, false);
      const Symbol* symbol = g != nullptr ? FindSymbol(d, g->symbolKey) : nullptr;
      if (symbol == nullptr) return "";
      g->nameText = NameText(r, symbol->name);
      g->libraryText = RefText(r, d, symbol->library);
      if (r.Chance(30)) g->libraryText[0] = char(std::toupper(static_cast<unsigned char>(g->libraryText[0])));
      return s->Key() + ": instance " + std::to_string(g->id) + " names " + g->libraryText + ":" + g->nameText;
    }
    case Edit::kLibraryRespelt: {
      Library& l = r.Pick(d.libraries);
      const std::string old = l.spelt;
      for (char& c : l.spelt) c = r.Chance(50) ? char(std::toupper(static_cast<unsigned char>(c)))
                                               : char(std::tolower(static_cast<unsigned char>(c)));
      if (l.spelt == old) return "";
      return "library " + old + " spelt " + l.spelt;
    }
    case Edit::kSheetAdd: {
      if (d.sheets.size() >= 7) return "";
      if (r.Chance(50)) {
        // The next sheet of a top block.
        std::vector<Sheet*> tops;
        for (Sheet& s : d.sheets)
          if (!s.child) tops.push_back(&s);
        if (tops.empty()) return "";
        const Sheet* t = r.Pick(tops);
        int number = 1;
        for (const Sheet& s : d.sheets)
          if (s.library == t->library && s.name == t->name) number = std::max(number, s.number + 1);
        const std::string library = t->library, name = t->name;
        return AddSheet(r, d, library, name, number, false).Key() + " added";
      }
      return AddSheet(r, d, r.Chance(70) ? "MAIN" : "CELLS", Fresh(d, "sheet"), 1, false).Key() + " added";
    }
    case Edit::kSheetAttributeAdd: {
      Sheet& s = r.Pick(d.sheets);
      const std::string name = AttributeName(r, s.attrs, {"AUTHOR", "REVISION"});
      s.attrs.push_back(MakeAttr(name, Fresh(d, "a"), 0, 20 * int(s.attrs.size())));
      return s.Key() + ": sheet attribute " + name + "=" + s.attrs.back().value + " added";
    }
    case Edit::kSheetAttributeChange:
    case Edit::kSheetAttributeRemove: {
      Sheet& s = r.Pick(d.sheets);
      Attr* a = EditableAttribute(r, s.attrs, false);
      if (a == nullptr) return "";
      const std::string what = s.Key() + ": sheet attribute " + a->name + "=" + a->value;
      if (e == Edit::kSheetAttributeRemove) {
        RemoveAttribute(s.attrs, a);
        return what + " removed";
      }
      a->value = Fresh(d, "a");
      return what + " becomes " + a->value;
    }
    case Edit::kSheetGraphic: {
      Sheet& s = r.Pick(d.sheets);
      if (!s.graphics.empty() && r.Chance(50)) {
        const size_t k = size_t(r.Below(int(s.graphics.size())));
        const std::string old = s.graphics[k];
        s.graphics.erase(s.graphics.begin() + long(k));
        return s.Key() + ": graphic " + old + " removed";
      }
      const int x = 600 + 10 * r.Below(30), y = 650 + 10 * r.Below(10);
      const std::string g = r.Chance(50) ? "T " + std::to_string(x) + " " + std::to_string(y) + " 20 0 1 " +
                                               Fresh(d, "note")
                                         : "l 2 " + std::to_string(x) + " " + std::to_string(y) + " " +
                                               std::to_string(x + 50) + " " + std::to_string(y);
      s.graphics.push_back(g);
      return s.Key() + ": graphic " + g + " added";
    }
    case Edit::kOccurrence: {
      Sheet& s = r.Pick(d.sheets);
      if (s.gates.empty()) return "";
      if (!s.occurrences.empty() && r.Chance(40)) {
        const size_t k = size_t(r.Below(int(s.occurrences.size())));
        s.occurrences.erase(s.occurrences.begin() + long(k));
        return s.Key() + ": an occurrence attribute removed";
      }
      const Gate& g = r.Pick(s.gates);
      s.occurrences.push_back({g.id, MakeAttr(r.Chance(50) ? "SPEED" : "VALUE", Fresh(d, "f"), 0, 0)});
      std::stable_sort(s.occurrences.begin(), s.occurrences.end(),
                       [](const auto& a, const auto& b) { return a.first < b.first; });
      return s.Key() + ": occurrence attribute of instance " + std::to_string(g.id);
    }
    case Edit::kSymbolDrawing: {
      Symbol& s = r.Pick(d.symbols);
      if (!s.drawing.empty() && r.Chance(40)) {
        const size_t k = size_t(r.Below(int(s.drawing.size())));
        const std::string old = s.drawing[k];
        s.drawing.erase(s.drawing.begin() + long(k));
        return s.library + ":" + s.name + ": drawing " + old + " removed";
      }
      const int x = 15 + 5 * r.Below(6), y = 5 + 5 * r.Below(6);
      const std::string g = r.Chance(50) ? "c " + std::to_string(x) + " " + std::to_string(y) + " " +
                                               std::to_string(2 + r.Below(4))
                                         : "l 2 " + std::to_string(x) + " " + std::to_string(y) + " " +
                                               std::to_string(x + 10) + " " + std::to_string(y + 5);
      s.drawing.push_back(g);
      return s.library + ":" + s.name + ": drawing " + g + " added";
    }
    case Edit::kPinMove:
    case Edit::kPinRename: {
      Symbol& s = r.Pick(d.symbols);
      if (s.pins.empty()) return "";
      PinDef& p = s.pins[size_t(r.Below(int(s.pins.size())))];
      const std::string what = s.library + ":" + s.name + ": pin " + std::to_string(p.id);
      if (e == Edit::kPinRename) {
        p.label = Fresh(d, "P");
        return what + " renamed " + p.label;
      }
      if (frozen.count(s.library + ":" + s.name) != 0) return "";
      // Within its side of the body: 2 to 38.
      const int dy = p.y1 >= 36 ? -2 : p.y1 <= 4 ? 2 : r.Chance(50) ? 2 : -2;
      p.y1 += dy;
      p.y2 += dy;
      // Two pins never share a place.
      for (const PinDef& q : s.pins)
        if (q.id != p.id && q.x1 == p.x1 && q.y1 == p.y1) {
          p.y1 -= dy;
          p.y2 -= dy;
          return "";
        }
      return what + " moved to " + std::to_string(p.x1) + "," + std::to_string(p.y1);
    }
    case Edit::kSymbolAttributeAdd: {
      Symbol& s = r.Pick(d.symbols);
      const std::string name = AttributeName(r, s.attrs, {"VALUE", "PART", "NOTE"});
      s.attrs.push_back(MakeAttr(name, Fresh(d, "s"), 0, 20 + 10 * int(s.attrs.size()), r.Below(2)));
      return s.library + ":" + s.name + ": attribute " + name + "=" + s.attrs.back().value + " added";
    }
    case Edit::kSymbolAttributeChange:
    case Edit::kSymbolAttributeRemove: {
      Symbol& s = r.Pick(d.symbols);
      Attr* a = EditableAttribute(r, s.attrs, false);
      if (a == nullptr) return "";
      const std::string what = s.library + ":" + s.name + ": attribute " + a->name + "=" + a->value;
      if (e == Edit::kSymbolAttributeRemove) {
        RemoveAttribute(s.attrs, a);
        return what + " removed";
      }
      a->value = a->name == "REFDES" ? Fresh(d, "X") + "?" : Fresh(d, "s");
      return what + " becomes " + a->value;
    }
    case Edit::kSymbolPinAttribute: {
      Symbol& s = r.Pick(d.symbols);
      if (s.pins.empty()) return "";
      PinDef& p = s.pins[size_t(r.Below(int(s.pins.size())))];
      const std::string what = s.library + ":" + s.name + ": pin " + std::to_string(p.id);
      Attr* a = p.attrs.empty() || r.Chance(50) ? nullptr : &r.Pick(p.attrs);
      if (a == nullptr) {
        const std::string name = AttributeName(r, p.attrs, {"LOAD", "NOTE"});
        p.attrs.push_back(MakeAttr(name, Fresh(d, "q"), 2, 4 + 6 * int(p.attrs.size()), r.Below(2)));
        return what + " gets " + name + "=" + p.attrs.back().value;
      }
      const std::string old = a->name + "=" + a->value;
      if (r.Chance(50)) {
        RemoveAttribute(p.attrs, a);
        return what + " attribute " + old + " removed";
      }
      a->value = Fresh(d, "q");
      return what + " attribute " + old + " becomes " + a->value;
    }
    case Edit::kBusRename: {
      for (Sheet& s : d.sheets)
        for (Net& n : s.nets) {
          if (!n.bus || n.segments.size() < 5) continue;
          const std::string old = n.segments[0].label, name = Fresh(d, "D");
          n.segments[0].label = name + "[0:3]";
          n.segments[3].label = name + "1";
          n.segments[4].label = name + "2";
          return s.Key() + ": bus " + old + " renamed " + n.segments[0].label;
        }
      return "";
    }
    case Edit::kArrayCount: {
      for (Sheet& s : d.sheets)
        for (Gate& g : s.gates)
          for (Attr& a : g.attrs)
            if (a.name == "$ARRAY") {
              a.value = std::to_string(2 + r.Below(5));
              return s.Key() + ": array of instance " + std::to_string(g.id) + " counts " + a.value;
            }
      return "";
    }
    case Edit::kSheetRename:
    case Edit::kSheetDelete: {
      // Only a sheet that no symbol stands for (what stays stored of one
      // that goes still places its blocks).
      std::vector<size_t> fit;
      for (size_t k = 0; k < d.sheets.size(); ++k)
        if (!d.sheets[k].child) fit.push_back(k);
      if (fit.empty() || d.sheets.size() <= 2) return "";
      const size_t k = r.Pick(fit);
      const std::string old = d.sheets[k].Key();
      if (e == Edit::kSheetDelete) {
        d.sheets.erase(d.sheets.begin() + long(k));
        return old + " deleted";
      }
      d.sheets[k].name = Fresh(d, "renamed");
      d.sheets[k].number = 1;
      return old + " renamed " + d.sheets[k].Key();
    }
    case Edit::kCount:
      break;
  }
  return "";
}

}  // namespace design_gen
