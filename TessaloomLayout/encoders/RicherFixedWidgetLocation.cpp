#include "TessaloomLayout/encoders/RicherLayoutDraftEncoder.h"

namespace tessaloom::encoders::RicherLayoutDraftEncoder {

RicherLayoutFixedWidgetLocation fixedWidgetLocation(const std::string&, const model::Layout&, const HomeCells&,
                                                    const HomeCells&, const model::Layout&) {
  throw editor::RicherLayoutDraftEncoderError(editor::RicherLayoutDraftEncoderErrorCase::unsupportedWidgetPlacement);
}

}  // namespace tessaloom::encoders::RicherLayoutDraftEncoder
