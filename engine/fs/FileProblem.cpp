#include "engine/fs/FileProblem.h"

#include <string>

namespace {

class Category final : public std::error_category {
 public:
  const char* name() const noexcept override { return "brindlecot"; }
  std::string message(int value) const override {
    switch (static_cast<FileProblem>(value)) {
      case FileProblem::SourceChanged: return "changed while being copied";
      case FileProblem::CopyMismatch: return "the copy no longer matches its source";
      case FileProblem::NotRegularFile: return "not a regular file";
      case FileProblem::NotAFolder: return "a file stands there, not a folder";
      case FileProblem::LinkToNoFolder: return "a link that leads to no folder stands there";
      case FileProblem::InUse:
        return "another run or undo is writing into this folder; try again once it has ended";
      case FileProblem::KeptBeside: return "kept under this name, as another file took its own meanwhile";
      case FileProblem::IdenticalChanged:
        return "changed since it was found identical to its source; the source is kept";
      case FileProblem::NameTaken: return "a different file holds this name";
      case FileProblem::ReadBackDiffers: return "the copy read back from its disk differs from its source";
    }
    return "unknown problem";
  }
};

}  // namespace

const std::error_category& FileProblemCategory() noexcept {
  static const Category category;
  return category;
}
