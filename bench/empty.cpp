// An empty C++ program, built as the program is (PIE, bound at load, the C++
// library linked): what starting and ending a process costs, the part of a
// small scan's time that is no scan at all.
#include <string>
#include <vector>

int main(int argc, char** argv) {
    const std::vector<std::string> words(argv, argv + argc);
    return words.size() > 1000 ? 1 : 0;
}
