# Reads the README's code blocks, for the tests that run its commands.
#
#   readme_blocks <README.md> <section heading> <language> [text]
#
# prints the blocks fenced as <language> in the section "## <section heading>",
# only those holding <text> when it is given.
readme_blocks() {
  awk -v heading="## $2" -v fence="\`\`\`$3" -v text="${4:-}" '
    /^## / { in_section = ($0 == heading) }
    in_section && !in_block && $0 == fence { in_block = 1; block = ""; next }
    in_block && /^```$/ {
      in_block = 0
      if (index(block, text) > 0) printf "%s", block
      next
    }
    in_block { block = block $0 "\n" }' "$1"
}
