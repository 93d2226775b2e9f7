#include "platform/win32/registry.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <unordered_map>
#include <vector>

#include "platform/text.h"
#include "platform/win32/last_error.h"
#include "platform/win32/shell.h"

namespace {

// Where each name of a list of keys or values is, by its folded name, for the lists long enough
// that a walk over them would cost more than the lookup. Built as the list is first searched and
// extended as it grows at its end; a removal from the middle forgets it (positions move).
struct NameIndex {
  std::unordered_map<std::u16string, size_t> at;
  size_t covered = 0;  // the list's first `covered` names are in `at`
  void Forget() {
    at.clear();
    covered = 0;
  }
};

struct Value {
  std::u16string name;
  DWORD type = REG_NONE;
  std::vector<BYTE> data;
};

// A tree as deep as a damaged store file may be: nothing that walks it (destruction, copies, the
// writer) recurses, so its depth costs heap, never stack.
struct Key {
  std::u16string name;
  bool isVolatile = false;
  std::vector<Value> values;
  std::vector<Key> subkeys;
  NameIndex valueIndex;
  NameIndex subkeyIndex;

  Key() = default;
  Key(Key&&) = default;
  Key& operator=(Key&&) = default;
  Key(const Key&) = delete;  // CopyTree copies without recursion
  Key& operator=(const Key&) = delete;
  ~Key() {
    std::vector<Key> pending = std::move(subkeys);
    while (!pending.empty()) {
      Key k = std::move(pending.back());
      pending.pop_back();
      for (Key& c : k.subkeys) pending.push_back(std::move(c));
      k.subkeys.clear();
    }
  }
};

Key Shallow(const Key& k) {
  Key out;
  out.name = k.name;
  out.isVolatile = k.isVolatile;
  out.values = k.values;
  return out;
}

Key CopyTree(const Key& src) {
  Key out = Shallow(src);
  std::vector<std::pair<const Key*, Key*>> work{{&src, &out}};
  while (!work.empty()) {
    auto [from, to] = work.back();
    work.pop_back();
    to->subkeys.reserve(from->subkeys.size());
    for (const Key& c : from->subkeys) to->subkeys.push_back(Shallow(c));
    // Each copy's own list is complete before any pointer into it is kept.
    for (size_t i = 0; i < from->subkeys.size(); ++i) work.push_back({&from->subkeys[i], &to->subkeys[i]});
  }
  return out;
}

struct Store {
  bool loaded = false;
  Key root;
  // The changes made in memory since the file was last written, in order (while writes are
  // lazy): each is made again on the file's tree when the store is written.
  std::vector<std::function<LONG(Key&)>> pending;
};

struct Handle {
  int root = 0;
  std::vector<std::u16string> path;
  REGSAM access = 0;
};

struct RegState {
  std::mutex lock;
  Store stores[2];
  std::map<uintptr_t, Handle> handles;
  uintptr_t nextHandle = 0x20000000;
  bool refuse = false;
  bool lazy = false;
};

RegState& R() {
  static RegState* r = new RegState;  // never destroyed: keys may be closed late in shutdown
  return *r;
}

const char* const kFiles[2] = {"hkcu.reg", "hklm.reg"};

void (*g_logHook)(const char* line) = nullptr;

void Log(const std::string& line) {
  if (g_logHook) g_logHook(line.c_str());
  else std::fputs(line.c_str(), stderr);
}

// Why a path below a key `depth` levels deep cannot be a key; "" when it can.
std::string KeyPathFault(size_t depth, const std::vector<std::u16string>& parts) {
  if (depth + parts.size() > plat::kRegistryMaxDepth)
    return "key of " + std::to_string(depth + parts.size()) + " levels refused (at most " +
           std::to_string(plat::kRegistryMaxDepth) + ")";
  for (const auto& p : parts)
    if (p.size() > plat::kRegistryMaxKeyName)
      return "key name of " + std::to_string(p.size()) + " characters refused (at most " +
             std::to_string(plat::kRegistryMaxKeyName) + ")";
  return std::string();
}

bool SameName(const std::u16string& a, const std::u16string& b) {
  return plat::WFoldCompare(a.c_str(), b.c_str()) == 0;
}

std::vector<std::u16string> SplitPath(LPCWSTR sub) {
  std::vector<std::u16string> out;
  if (!sub) return out;
  std::u16string cur;
  for (const WCHAR* p = sub; *p; ++p) {
    if (*p == u'\\') {
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
    } else {
      cur.push_back(*p);
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

// A name as keys and values compare: A-Z folded, up to its first NUL.
std::u16string FoldedName(const std::u16string& name) { return plat::WFolded(name.c_str()); }

// The first entry of a list of keys or values with that name. A short list is walked; a long one
// is looked up in its index (a store may hold thousands of values in one key).
template <class T>
T* FindNamed(std::vector<T>& list, NameIndex& index, const std::u16string& name) {
  constexpr size_t kWalkUpTo = 16;
  if (list.size() <= kWalkUpTo) {
    for (T& t : list)
      if (SameName(t.name, name)) return &t;
    return nullptr;
  }
  if (index.covered > list.size()) index.Forget();
  for (; index.covered < list.size(); ++index.covered)
    index.at.emplace(FoldedName(list[index.covered].name), index.covered);  // an earlier equal name stays
  auto it = index.at.find(FoldedName(name));
  return it == index.at.end() ? nullptr : &list[it->second];
}

Key* Child(Key& k, const std::u16string& name) { return FindNamed(k.subkeys, k.subkeyIndex, name); }

Key* Walk(Key& root, const std::vector<std::u16string>& path) {
  Key* k = &root;
  for (const auto& part : path) {
    k = Child(*k, part);
    if (!k) return nullptr;
  }
  return k;
}

Value* FindValue(Key& k, LPCWSTR name) {
  return FindNamed(k.values, k.valueIndex, name ? std::u16string(name) : std::u16string());
}

// ---- Text form ----

std::string Escape(const std::u16string& s) {
  std::string utf8 = plat::Utf16ToUtf8(s);
  std::string out = ":";
  static const char* hex = "0123456789ABCDEF";
  for (unsigned char c : utf8) {
    if (c <= 0x20 || c == '%' || c == 0x7F) {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool Unescape(const std::string& tok, std::u16string& out) {
  if (tok.empty() || tok[0] != ':') return false;
  std::string bytes;
  for (size_t i = 1; i < tok.size(); ++i) {
    if (tok[i] == '%') {
      if (i + 2 >= tok.size()) return false;
      int hi = HexDigit(tok[i + 1]), lo = HexDigit(tok[i + 2]);
      if (hi < 0 || lo < 0) return false;
      bytes += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      bytes += tok[i];
    }
  }
  out = plat::Utf8ToUtf16(bytes);
  return true;
}

bool UnHex(const std::string& tok, std::vector<BYTE>& out) {
  if (tok.empty() || tok[0] != '=' || tok.size() % 2 != 1) return false;
  out.clear();
  for (size_t i = 1; i + 1 < tok.size(); i += 2) {
    int hi = HexDigit(tok[i]), lo = HexDigit(tok[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out.push_back(static_cast<BYTE>(hi * 16 + lo));
  }
  return true;
}

// Writes the stored (non-volatile) keys in tree order, parents before children. A key line names
// the whole path, so only the keys that the reader could not make from another line are written:
// those with values and those without stored sub-keys; the others come back as parents of their
// sub-keys. The text therefore grows with the tree, not with its depth times its size. The walk keeps
// one path that grows and shrinks with it.
void WriteTree(std::ostringstream& os, const Key& root) {
  static const char* hex = "0123456789ABCDEF";
  struct Frame {
    const Key* key;
    size_t next;      // the next sub-key to visit
    size_t pathSize;  // the path's length before this key's name was added
  };
  std::u16string path;
  std::vector<Frame> stack{{&root, 0, 0}};
  bool top = true;  // the root: its values are written under the empty path, as any key's
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.next == 0) {
      bool storedChild = false;
      for (const Key& c : f.key->subkeys) storedChild = storedChild || !c.isVolatile;
      if (!f.key->values.empty() || (!storedChild && !top)) {
        os << "key " << Escape(path) << '\n';
        for (const Value& v : f.key->values) {
          os << "value " << v.type << ' ' << Escape(v.name) << " =";
          for (BYTE b : v.data) os << hex[b >> 4] << hex[b & 15];
          os << '\n';
        }
      }
      top = false;
    }
    if (f.next == f.key->subkeys.size()) {
      path.resize(f.pathSize);
      stack.pop_back();
      continue;
    }
    const Key& c = f.key->subkeys[f.next++];
    if (c.isVolatile) continue;
    const size_t before = path.size();
    if (!path.empty()) path += u'\\';
    path += c.name;
    stack.push_back({&c, 0, before});
  }
}

std::string StoreFile(int root) { return plat::RegistryDir() + "/" + kFiles[root]; }

bool MakeDirs(const std::string& path) {
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') {
      std::string part = path.substr(0, i);
      if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return false;
    }
  }
  return true;
}

bool WriteAll(int fd, const std::string& s) {
  size_t done = 0;
  while (done < s.size()) {
    ssize_t n = write(fd, s.data() + done, s.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// An exclusive lock of a store file, shared by every process that uses the same store folder. The
// file is replaced by a rename at every write, so a lock taken on a file that was replaced meanwhile
// is dropped and taken again on the file now in place.
class StoreLock {
 public:
  // create: make the file (and its folder) when missing; otherwise no lock is taken without a file.
  StoreLock(const std::string& file, bool create) {
    for (int attempt = 0; attempt < 1000; ++attempt) {
      fd_ = open(file.c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0644);
      if (fd_ < 0) return;
      int r;
      do {
        r = flock(fd_, LOCK_EX);
      } while (r != 0 && errno == EINTR);
      struct stat held {}, now {};
      if (r == 0 && fstat(fd_, &held) == 0 && stat(file.c_str(), &now) == 0 && held.st_dev == now.st_dev &&
          held.st_ino == now.st_ino)
        return;
      close(fd_);
      fd_ = -1;
      if (r != 0) return;
    }
  }
  ~StoreLock() {
    if (fd_ >= 0) close(fd_);  // closing releases the lock
  }
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Removes the temporary files of a store that a killed process left. Only called under the store's
// lock: every writer holds it for as long as its temporary file exists, so any found now is stale.
void RemoveStaleTemporaries(int root) {
  const std::string dir = plat::RegistryDir();
  const std::string prefix = std::string(kFiles[root]) + ".tmp.";
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0)
      unlink((dir + "/" + name).c_str());
  }
  closedir(d);
}

// Writes a whole store to a temporary file and renames it over the old one. The caller holds the
// store's lock.
bool Save(int root, const Key& tree) {
  std::ostringstream os;
  os << "engine-registry 1\n";
  WriteTree(os, tree);
  std::string file = StoreFile(root);
  std::string tmp = file + ".tmp." + std::to_string(getpid());
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, os.str()) && fsync(fd) == 0;
  ok = (close(fd) == 0) && ok;
  if (!ok || rename(tmp.c_str(), file.c_str()) != 0) {
    unlink(tmp.c_str());
    return false;
  }
  return true;
}

// Reads a store file into a tree; a missing file or one without the header gives an empty tree.
// A line that names what cannot be a key (a damaged or hand-edited file) is refused with a log line,
// and the values that follow it with it; the rest of the file is kept. While it is read every key
// finds its sub-keys and values by name in a table, not by a walk over its siblings, and the keys
// stay where they were made (indices into one list) until the tree is put together at the end.
Key ReadStoreFile(const std::string& file) {
  std::ifstream in(file);
  if (!in) return Key{};
  struct Node {
    Key key;  // name, volatility and values; its sub-keys come from `children`
    std::vector<size_t> children;
    std::unordered_map<std::u16string, size_t> childByName;
    std::unordered_map<std::u16string, size_t> valueByName;
  };
  std::vector<Node> nodes(1);  // the root first; a node is always made after its parent
  std::string line;
  size_t current = 0;
  bool haveCurrent = false;
  bool header = false;
  size_t lineNumber = 0;
  while (std::getline(in, line)) {
    ++lineNumber;
    std::istringstream ls(line);
    std::string kind;
    ls >> kind;
    if (!header) {
      int version = 0;
      if (kind != "engine-registry" || !(ls >> version) || version != 1) return Key{};
      header = true;
      continue;
    }
    if (kind == "key") {
      std::string tok;
      std::u16string path;
      haveCurrent = false;
      if (!(ls >> tok) || !Unescape(tok, path)) continue;
      std::vector<std::u16string> parts = SplitPath(path.c_str());
      const std::string fault = KeyPathFault(0, parts);
      if (!fault.empty()) {
        Log("registry " + file + " line " + std::to_string(lineNumber) + ": " + fault + ", skipped with its values\n");
        continue;
      }
      size_t k = 0;
      for (const auto& part : parts) {
        auto [it, made] = nodes[k].childByName.emplace(FoldedName(part), nodes.size());
        if (made) {
          nodes[k].children.push_back(nodes.size());
          nodes.emplace_back();
          nodes.back().key.name = part;
        }
        k = it->second;
      }
      current = k;
      haveCurrent = true;
    } else if (kind == "value" && haveCurrent) {
      DWORD type = 0;
      std::string nameTok, dataTok;
      Value v;
      if (!(ls >> type >> nameTok >> dataTok) || !Unescape(nameTok, v.name) || !UnHex(dataTok, v.data)) continue;
      v.type = type;
      Node& n = nodes[current];
      auto [it, made] = n.valueByName.emplace(FoldedName(v.name), n.key.values.size());
      if (made)
        n.key.values.push_back(std::move(v));
      else
        n.key.values[it->second] = std::move(v);
    }
  }
  // Children were made after their parents: from the last node back, each key takes its finished
  // sub-keys in the order they were made.
  for (size_t i = nodes.size(); i-- > 0;) {
    Node& n = nodes[i];
    n.key.subkeys.reserve(n.children.size());
    for (size_t c : n.children) n.key.subkeys.push_back(std::move(nodes[c].key));
  }
  return std::move(nodes[0].key);
}

void Load(int root) {
  Store& st = R().stores[root];
  if (st.loaded) return;
  st.loaded = true;
  const std::string file = StoreFile(root);
  StoreLock lock(file, false);
  if (lock.held()) RemoveStaleTemporaries(root);
  st.root = ReadStoreFile(file);
}

// Puts the volatile keys of this process's tree (which are never written) into a tree read from
// the file; one whose parent is gone from the file goes with it. Walked with a list of its own, not
// by recursion: the trees may be as deep as the file.
void GraftVolatileKeys(const Key& mine, Key& fresh) {
  std::vector<std::pair<const Key*, Key*>> work{{&mine, &fresh}};
  while (!work.empty()) {
    auto [m, f] = work.back();
    work.pop_back();
    // Volatile keys are added first: adding moves the fresh key's sub-keys, so the pairs to walk
    // are taken after.
    for (const Key& c : m->subkeys)
      if (c.isVolatile && !Child(*f, c.name)) f->subkeys.push_back(CopyTree(c));
    for (const Key& c : m->subkeys)
      if (!c.isVolatile)
        if (Key* fc = Child(*f, c.name)) work.push_back({&c, fc});
  }
}

int RootIndex(HKEY k) {
  if (k == HKEY_CURRENT_USER) return 0;
  if (k == HKEY_LOCAL_MACHINE) return 1;
  return -1;
}

// Resolves a handle to its store and path; ERROR_INVALID_HANDLE for an unknown one.
LONG ResolveL(HKEY key, Handle& out) {
  int root = RootIndex(key);
  if (root >= 0) {
    out = Handle{root, {}, KEY_ALL_ACCESS};
    return ERROR_SUCCESS;
  }
  auto it = R().handles.find(reinterpret_cast<uintptr_t>(key));
  if (it == R().handles.end()) return ERROR_INVALID_HANDLE;
  out = it->second;
  return ERROR_SUCCESS;
}

// Opens the key a handle names; ERROR_KEY_DELETED when it is gone.
LONG OpenL(HKEY key, Handle& h, Key*& k) {
  LONG r = ResolveL(key, h);
  if (r != ERROR_SUCCESS) return r;
  Load(h.root);
  k = Walk(R().stores[h.root].root, h.path);
  return k ? ERROR_SUCCESS : ERROR_KEY_DELETED;
}

bool VolatilePath(Key& root, const std::vector<std::u16string>& path) {
  Key* k = &root;
  for (const auto& part : path) {
    k = Child(*k, part);
    if (!k) return false;
    if (k->isVolatile) return true;
  }
  return false;
}

// Writes the store with a change made on it. Other processes may have written the store since this
// one read it: under the store's lock the file is read again, the lazy changes not yet written and
// then this one are made on what it holds, and that is written back and kept, so no process loses
// another's values. When the store cannot be written nothing changes and the result is
// ERROR_WRITE_FAULT. A change that no longer applies (its key was deleted meanwhile) fails before it
// changes anything; this process then keeps the file's state.
template <class F>
LONG WriteStore(int root, F&& f) {
  Store& st = R().stores[root];
  const std::string dir = plat::RegistryDir();
  if (dir.empty() || !MakeDirs(dir)) return ERROR_WRITE_FAULT;
  const std::string file = StoreFile(root);
  StoreLock lock(file, true);
  if (!lock.held()) return ERROR_WRITE_FAULT;
  RemoveStaleTemporaries(root);
  Key fresh = ReadStoreFile(file);
  GraftVolatileKeys(st.root, fresh);
  // A lazy change that no longer applies there (another process deleted its key) is dropped.
  for (const auto& change : st.pending) change(fresh);
  LONG r = f(fresh);
  if (r == ERROR_SUCCESS && !Save(root, fresh)) return ERROR_WRITE_FAULT;
  if (r == ERROR_SUCCESS || st.pending.empty()) {
    st.root = std::move(fresh);
    st.pending.clear();
  }
  return r;
}

// Applies a change and writes the store (WriteStore). While writes are lazy, the change is made in
// memory alone and kept to be made again on the file's tree when the store is next written.
template <class F>
LONG Change(int root, bool persist, F&& f) {
  Store& st = R().stores[root];
  if (!persist) return f(st.root);
  if (R().lazy) {
    const LONG r = f(st.root);
    if (r == ERROR_SUCCESS) st.pending.emplace_back(std::forward<F>(f));
    return r;
  }
  return WriteStore(root, f);
}

// Writes a store's lazy changes. False when the store could not be written: the changes then stay
// in memory and pending, for the next write.
bool WriteLazyChanges(int root) {
  return R().stores[root].pending.empty() ||
         WriteStore(root, [](Key&) -> LONG { return ERROR_SUCCESS; }) == ERROR_SUCCESS;
}

bool WriteAllLazyChanges() {
  bool ok = true;
  for (int root = 0; root < 2; ++root) ok = WriteLazyChanges(root) && ok;
  return ok;
}

HKEY NewHandleL(const Handle& h) {
  uintptr_t v = (R().nextHandle += 8);
  R().handles[v] = h;
  return reinterpret_cast<HKEY>(v);
}

REGSAM Rights(REGSAM access) { return access & ~static_cast<REGSAM>(KEY_WOW64_64KEY | KEY_WOW64_32KEY); }

}  // namespace

LONG RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR keyClass, DWORD options, REGSAM access,
                     LPSECURITY_ATTRIBUTES security, PHKEY result, LPDWORD disposition) {
  if (!result) return ERROR_INVALID_PARAMETER;
  std::lock_guard<std::mutex> g(R().lock);
  Handle h;
  Key* base = nullptr;
  LONG r = OpenL(key, h, base);
  if (r != ERROR_SUCCESS) return r;
  std::vector<std::u16string> parts = SplitPath(subKey);
  if (!KeyPathFault(h.path.size(), parts).empty()) return ERROR_INVALID_PARAMETER;
  // How much of the path exists already?
  size_t have = 0;
  Key* k = base;
  while (have < parts.size()) {
    Key* c = Child(*k, parts[have]);
    if (!c) break;
    k = c;
    ++have;
  }
  bool created = have < parts.size();
  bool wantVolatile = (options & REG_OPTION_VOLATILE) != 0;
  if (created) {
    if (!(h.access & KEY_CREATE_SUB_KEY) || R().refuse) return ERROR_ACCESS_DENIED;
    bool parentVolatile = k->isVolatile || VolatilePath(R().stores[h.root].root, h.path);
    if (parentVolatile && !wantVolatile) return ERROR_CHILD_MUST_BE_VOLATILE;
    std::vector<std::u16string> full = h.path;
    full.insert(full.end(), parts.begin(), parts.end());
    bool persist = !wantVolatile;
    r = Change(h.root, persist, [h, parts, wantVolatile](Key& root) -> LONG {
      // The tree may be a fresh read of the store: walk it again, making what is missing there.
      Key* at = Walk(root, h.path);
      if (!at) return ERROR_KEY_DELETED;
      for (const auto& part : parts) {
        Key* c = Child(*at, part);
        if (!c) {
          at->subkeys.push_back(Key{});
          c = &at->subkeys.back();
          c->name = part;
          c->isVolatile = wantVolatile;
        }
        at = c;
      }
      return ERROR_SUCCESS;
    });
    if (r != ERROR_SUCCESS) return r;
  }
  Handle nh{h.root, h.path, Rights(access)};
  nh.path.insert(nh.path.end(), parts.begin(), parts.end());
  *result = NewHandleL(nh);
  if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  return ERROR_SUCCESS;
}

LONG RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM access, PHKEY result) {
  if (!result) return ERROR_INVALID_PARAMETER;
  std::lock_guard<std::mutex> g(R().lock);
  Handle h;
  Key* base = nullptr;
  LONG r = OpenL(key, h, base);
  if (r != ERROR_SUCCESS) return r;
  std::vector<std::u16string> parts = SplitPath(subKey);
  if (!Walk(*base, parts)) return ERROR_FILE_NOT_FOUND;
  Handle nh{h.root, h.path, Rights(access)};
  nh.path.insert(nh.path.end(), parts.begin(), parts.end());
  *result = NewHandleL(nh);
  return ERROR_SUCCESS;
}

LONG RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD reserved, DWORD type, const BYTE* data, DWORD size) {
  if (!data && size > 0) return ERROR_NOACCESS;
  std::lock_guard<std::mutex> g(R().lock);
  Handle h;
  Key* k = nullptr;
  LONG r = OpenL(key, h, k);
  if (r != ERROR_SUCCESS) return r;
  if (!(h.access & KEY_SET_VALUE) || R().refuse) return ERROR_ACCESS_DENIED;
  bool persist = !k->isVolatile && !VolatilePath(R().stores[h.root].root, h.path);
  std::u16string name = valueName ? std::u16string(valueName) : std::u16string();
  std::vector<BYTE> bytes(data, data + size);
  return Change(h.root, persist, [h, name, type, bytes](Key& root) -> LONG {
    Key* at = Walk(root, h.path);
    if (!at) return ERROR_KEY_DELETED;
    if (Value* v = FindValue(*at, name.c_str())) {
      v->type = type;
      v->data = bytes;
    } else {
      at->values.push_back(Value{name, type, bytes});
    }
    return ERROR_SUCCESS;
  });
}

LONG RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD size) {
  if (data && !size) return ERROR_INVALID_PARAMETER;
  std::lock_guard<std::mutex> g(R().lock);
  Handle h;
  Key* k = nullptr;
  LONG r = OpenL(key, h, k);
  if (r != ERROR_SUCCESS) return r;
  if (!(h.access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
  Value* v = FindValue(*k, valueName);
  if (!v) return ERROR_FILE_NOT_FOUND;
  if (type) *type = v->type;
  DWORD need = static_cast<DWORD>(v->data.size());
  if (data) {
    if (*size < need) {
      *size = need;
      return ERROR_MORE_DATA;
    }
    std::copy(v->data.begin(), v->data.end(), data);
  }
  if (size) *size = need;
  return ERROR_SUCCESS;
}

LONG RegDeleteValueW(HKEY key, LPCWSTR valueName) {
  std::lock_guard<std::mutex> g(R().lock);
  Handle h;
  Key* k = nullptr;
  LONG r = OpenL(key, h, k);
  if (r != ERROR_SUCCESS) return r;
  if (!(h.access & KEY_SET_VALUE) || R().refuse) return ERROR_ACCESS_DENIED;
  if (!FindValue(*k, valueName)) return ERROR_FILE_NOT_FOUND;
  bool persist = !k->isVolatile && !VolatilePath(R().stores[h.root].root, h.path);
  std::u16string name = valueName ? std::u16string(valueName) : std::u16string();
  return Change(h.root, persist, [h, name](Key& root) -> LONG {
    Key* at = Walk(root, h.path);
    if (!at) return ERROR_KEY_DELETED;
    Value* v = FindValue(*at, name.c_str());
    if (!v) return ERROR_FILE_NOT_FOUND;
    at->values.erase(at->values.begin() + (v - at->values.data()));
    at->valueIndex.Forget();
    return ERROR_SUCCESS;
  });
}

LONG RegDeleteKeyW(HKEY key, LPCWSTR subKey) {
  std::vector<std::u16string> parts = SplitPath(subKey);
  if (parts.empty()) return ERROR_INVALID_PARAMETER;
  std::lock_guard<std::mutex> g(R().lock);
  Handle h;
  Key* base = nullptr;
  LONG r = OpenL(key, h, base);
  if (r != ERROR_SUCCESS) return r;
  Key* target = Walk(*base, parts);
  if (!target) return ERROR_FILE_NOT_FOUND;
  if (!target->subkeys.empty() || R().refuse) return ERROR_ACCESS_DENIED;
  std::vector<std::u16string> parentPath = h.path;
  parentPath.insert(parentPath.end(), parts.begin(), parts.end() - 1);
  bool persist = !target->isVolatile;
  std::u16string last = parts.back();
  return Change(h.root, persist, [parentPath, last](Key& root) -> LONG {
    Key* parent = Walk(root, parentPath);
    if (!parent) return ERROR_FILE_NOT_FOUND;
    Key* target = Child(*parent, last);
    if (!target) return ERROR_FILE_NOT_FOUND;
    if (!target->subkeys.empty()) return ERROR_ACCESS_DENIED;
    parent->subkeys.erase(parent->subkeys.begin() + (target - parent->subkeys.data()));
    parent->subkeyIndex.Forget();
    return ERROR_SUCCESS;
  });
}

LONG RegCloseKey(HKEY key) {
  if (RootIndex(key) >= 0 || key == HKEY_CLASSES_ROOT || key == HKEY_USERS) return ERROR_SUCCESS;
  std::lock_guard<std::mutex> g(R().lock);
  return R().handles.erase(reinterpret_cast<uintptr_t>(key)) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LONG RegFlushKey(HKEY key) {
  std::lock_guard<std::mutex> g(R().lock);
  Handle h;
  const LONG r = ResolveL(key, h);
  if (r != ERROR_SUCCESS) return r;
  return WriteLazyChanges(h.root) ? ERROR_SUCCESS : ERROR_WRITE_FAULT;
}

namespace plat {

void RegistryReload() {
  std::lock_guard<std::mutex> g(R().lock);
  for (Store& s : R().stores) {
    s.loaded = false;
    s.root = Key{};
    s.pending.clear();
  }
}

void RegistrySetLazyWrites(bool lazy) {
  std::lock_guard<std::mutex> g(R().lock);
  if (!lazy) WriteAllLazyChanges();
  R().lazy = lazy;
}

bool RegistryFlush() {
  std::lock_guard<std::mutex> g(R().lock);
  return WriteAllLazyChanges();
}

std::string RegistryDir() {
  const char* dir = std::getenv("ENGINE_REGISTRY_DIR");
  if (dir && *dir) return dir;
  std::string user = PerUserDataDir();
  if (user.empty()) return std::string();
  return user + "/engine-registry";
}

void RegistrySetLogHook(void (*hook)(const char* line)) {
  std::lock_guard<std::mutex> g(R().lock);
  g_logHook = hook;
}

void RegistrySetRefuseWrites(bool refuse) {
  std::lock_guard<std::mutex> g(R().lock);
  R().refuse = refuse;
}

}  // namespace plat
