// A caller's own global names that the array file format's archive uses for
// helpers of its own, with the signatures those helpers have (see
// own_names.cpp).
#include <istream>

const char* skip_blanks(const char* first, const char* last) {
  while (first != last && *first == ' ') ++first;
  return first;
}

class text_source {
 public:
  explicit text_source(std::istream& in);
  std::istream& in_;
};

text_source::text_source(std::istream& in) : in_(in) {}

char* write_number_text(char* out, double value) {
  *out = value < 0 ? '-' : '+';
  return out + 1;
}
