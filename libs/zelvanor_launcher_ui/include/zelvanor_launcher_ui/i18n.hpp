#pragma once
// The language layer: languages, catalogs, lookups and system-language detection, with the
// lookups callers use every frame reachable as i18n::t, i18n::tr, i18n::msg and so on.
#include "zelvanor_launcher_ui/i18n_catalog.hpp"
#include "zelvanor_launcher_ui/i18n_detect.hpp"
#include "zelvanor_launcher_ui/i18n_lang.hpp"
#include "zelvanor_launcher_ui/i18n_translate.hpp"

namespace zelvanor_launcher_ui::i18n {

using catalog::Catalog;
using lang::Lang;
using lang::LangInfo;
using lang::LANGUAGES;
using lang::lang_from_tag;
using lang::Script;
using translate::Arg;
using translate::current;
using translate::fmt;
using translate::message;
using translate::msg;
using translate::set_current;
using translate::t;
using translate::tr;
using translate::tr_ctx;
using translate::trn;
using detect::system_lang;
using detect::detect_system_lang_in_background;

}  // namespace zelvanor_launcher_ui::i18n
