// The nine built-in languages: every slot, the locale, and the labels handed to the toolkit.
#include "languages.h"

#include <FL/Fl_File_Chooser.H>
#include <FL/fl_ask.H>
#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace {

// The expected texts, written here as readable UTF-8. The Western languages store their
// accented letters as single Latin-1 bytes, so their rows are converted before comparing.
struct LanguageRow {
    const char* code;
    bool latin1;
    const char* windows_locale;
    const char* platform_locale;
    const char* searching;
    const char* finished;
    const char* yes;
    const char* no;
    const char* ok;
    const char* cancel;
    const char* close;
    const char* save;
    const char* favorites;
    const char* add_favorites;
    const char* manage_favorites;
    const char* preview;
    const char* filesystems;
    const char* new_directory;
    const char* chooser_title;
    const char* folder;
};

const LanguageRow language_rows[] = {
    {"de", true, "german", "de_DE.UTF-8", "Suche, bitte warten...", "@C1@bFertig", "Ja", "Nein", "OK",
     "Abbrechen", "schließen", "Speichern", "Favoriten", "hinzufügen", "Verwalten", "Vorschau",
     "Computer", "Neuer Ordner", "Ordner", "Ordner"},
    {"en", true, "american", "en_US.UTF-8", "Searching please wait...", "@C1@bFinished", "Yes", "No", "OK",
     "Cancel", "Close", "Save", "Favorites", "Add", "Manage", "Preview", "My Computer",
     "Create New Folder", "Select Folder To Search", "Folder"},
    {"fr", true, "french", "fr_FR.UTF-8", "Recherche en cours, patientez svp...",
     "@C1@bRecherche Terminée", "Oui", "Non", "OK", "Annuler", "Fermer", "Enregistrer",
     "Favoris", "Ajouter", "Gérer", "Aperçu", "Poste de Travail", "Nouveau Dossier", "Dossier",
     "Dossier"},
    {"es", true, "spanish", "es_ES.UTF-8", "Buscando, por favor espere...", "@C1@bTerminado", "Sí", "No",
     "Ok", "Cancelar", "Cerrar", "Guardar", "Favoritos", "Agregar", "Administrar",
     "Previsualizar", "Mi Computadora", "Nueva Carpeta", "Carpeta", "Carpeta"},
    {"it", true, "italian", "it_IT.UTF-8", "Ricerca in corso, attendere...", "@C1@bTerminato", "Sì", "No",
     "OK", "Annulla", "Chiudi", "Salva", "Preferiti", "Aggiungi", "Gestisci", "Anteprima",
     "Risorse del Computer", "Nuova Cartella", "Cartella", "Cartella"},
    {"in", true, "indonesian", "id_ID.UTF-8", "Sedang mencari, mohon tunggu", "@C1@bSelesai", "Ya", "Tidak",
     "OK", "Batal", "Tutup", "Simpan", "Favorites", "Tambah", "Kontrol", "Lihat",
     "Komputer saya", "Folder baru", "Folder", "Folder"},
    {"pt", true, "portuguese", "pt_BR.UTF-8", "Pesquisando por favor aguarde...", "@C1@bTerminado", "Sim",
     "Não", "OK", "Cancelar", "Fechar", "Salvar", "Favoritos", "Adicionar", "Gerir",
     "Visualizar", "Meu Computador", "Nova Pasta", "Pasta", "Pasta"},
    {"jp", false, "japanese", "ja_JP.UTF-8", "捜待ちなさい...", "@C1@b終了する", "はい", "いいえ", "OK",
     "キャンセル", "終結", "を除けば", "本命", " ", "経営する", "予告編", "マイコンピュータ",
     "ニューフォルダ", "", ""},
    {"cn", false, "chinese", "zh_CN.UTF-8", "正在搜索, 请等待...", "@C1@b已完成", "是", "否", "确定", "取消",
     "关闭", "保存", "收藏", "添加", "管理", "预览", "我的电脑", "新文件夹", "", ""},
};

// UTF-8 text of letters up to U+00FF as Latin-1 bytes.
std::string latin1(const std::string& utf8)
{
    std::string bytes;
    for (std::size_t at = 0; at < utf8.size(); ++at) {
        const auto lead = static_cast<unsigned char>(utf8[at]);
        if (lead < 0x80) {
            bytes += utf8[at];
        } else {
            const auto next = static_cast<unsigned char>(utf8[++at]);
            bytes += static_cast<char>(((lead & 0x03) << 6) | (next & 0x3F));
        }
    }
    return bytes;
}

std::string current_locale()
{
    return std::setlocale(LC_ALL, nullptr);
}

// The name the locale reports once `name` is set, or an empty text when the platform
// rejects the name; the locale in force is left as it was.
std::string locale_reported_for(const char* name)
{
    const std::string before = current_locale();
    const char* set = std::setlocale(LC_ALL, name);
    const std::string reported = set ? set : "";
    std::setlocale(LC_ALL, before.c_str());
    return reported;
}

void PrintTo(const LanguageRow& row, std::ostream* out) { *out << row.code; }

class LanguageTest : public ::testing::TestWithParam<LanguageRow> {
protected:
    void SetUp() override
    {
        interface_strings = InterfaceStrings{};
        std::setlocale(LC_ALL, "C");
    }
    void TearDown() override { std::setlocale(LC_ALL, "C"); }
};

TEST_P(LanguageTest, FillsEverySlotFromTheTable)
{
    const LanguageRow& row = GetParam();
    const auto text = [&](const char* utf8) { return row.latin1 ? latin1(utf8) : std::string(utf8); };
    apply_language(row.code, "release");

    const InterfaceStrings& slots = interface_strings;
    EXPECT_EQ(slots.text_searching, text(row.searching));
    EXPECT_EQ(slots.text_finished, text(row.finished));
    EXPECT_EQ(slots.label_yes, text(row.yes));
    EXPECT_EQ(slots.label_no, text(row.no));
    EXPECT_EQ(slots.label_ok, text(row.ok));
    EXPECT_EQ(slots.label_cancel, text(row.cancel));
    EXPECT_EQ(slots.label_close, text(row.close));
    EXPECT_EQ(slots.label_save, text(row.save));
    EXPECT_EQ(slots.label_favorites, text(row.favorites));
    EXPECT_EQ(slots.label_add_favorites, text(row.add_favorites));
    EXPECT_EQ(slots.label_manage_favorites, text(row.manage_favorites));
    EXPECT_EQ(slots.label_preview, text(row.preview));
    EXPECT_EQ(slots.label_filesystems, text(row.filesystems));
    EXPECT_EQ(slots.label_new_directory, text(row.new_directory));
    EXPECT_EQ(slots.text_chooser_title, text(row.chooser_title));
    EXPECT_EQ(slots.label_folder, text(row.folder));
    EXPECT_EQ(slots.label_all_files, "*");
    EXPECT_EQ(slots.label_show, " ");
    EXPECT_EQ(slots.label_custom_filter, " ");

    // The notice is one line of our own wording followed by two line feeds.
    const std::string& notice = slots.text_notice;
    ASSERT_GT(notice.size(), 2u);
    EXPECT_EQ(notice.substr(notice.size() - 2), "\n\n");
    EXPECT_EQ(notice.find('\n'), notice.size() - 2);
}

TEST_P(LanguageTest, SetsTheFirstLocaleNameThePlatformKnows)
{
    const LanguageRow& row = GetParam();
    std::string expected = locale_reported_for(row.windows_locale);
    if (expected.empty())
        expected = locale_reported_for(row.platform_locale);
    // With neither name known the language still applies and the locale stays as it was.
    if (expected.empty())
        expected = "C";
    apply_language(row.code, "release");
    EXPECT_EQ(current_locale(), expected);
}

TEST_P(LanguageTest, BindsTheToolkitLabelsToTheSlots)
{
    apply_language(GetParam().code, "release");
    const InterfaceStrings& slots = interface_strings;
    const char* const toolkit_existing_file_label = Fl_File_Chooser::existing_file_label;

    bind_dialog_labels();
    EXPECT_EQ(fl_cancel, slots.label_cancel.c_str());
    EXPECT_EQ(fl_close, slots.label_close.c_str());
    EXPECT_EQ(fl_no, slots.label_no.c_str());
    EXPECT_EQ(fl_ok, slots.label_ok.c_str());
    EXPECT_EQ(fl_yes, slots.label_yes.c_str());

    // The folder chooser's caption, then the report chooser's: they differ in nothing else.
    for (const std::string* caption : {&slots.label_folder, &slots.label_save}) {
        bind_chooser_labels(*caption);
        EXPECT_EQ(Fl_File_Chooser::filename_label, caption->c_str());
        EXPECT_EQ(Fl_File_Chooser::add_favorites_label, slots.label_add_favorites.c_str());
        EXPECT_EQ(Fl_File_Chooser::all_files_label, slots.label_all_files.c_str());
        EXPECT_EQ(Fl_File_Chooser::custom_filter_label, slots.label_custom_filter.c_str());
        EXPECT_EQ(Fl_File_Chooser::favorites_label, slots.label_favorites.c_str());
        EXPECT_EQ(Fl_File_Chooser::filesystems_label, slots.label_filesystems.c_str());
        EXPECT_EQ(Fl_File_Chooser::manage_favorites_label, slots.label_manage_favorites.c_str());
        EXPECT_EQ(Fl_File_Chooser::new_directory_label, slots.label_new_directory.c_str());
        EXPECT_EQ(Fl_File_Chooser::new_directory_tooltip, slots.label_new_directory.c_str());
        EXPECT_EQ(Fl_File_Chooser::preview_label, slots.label_preview.c_str());
        EXPECT_EQ(Fl_File_Chooser::save_label, slots.label_save.c_str());
        EXPECT_EQ(Fl_File_Chooser::show_label, slots.label_show.c_str());
        EXPECT_EQ(Fl_File_Chooser::existing_file_label, toolkit_existing_file_label);
    }
}

INSTANTIATE_TEST_SUITE_P(AllLanguages, LanguageTest, ::testing::ValuesIn(language_rows),
                         [](const auto& info) { return std::string(info.param.code); });

TEST(UnknownLanguage, LeavesEverySlotEmptyAndTheLocaleUntouched)
{
    interface_strings = InterfaceStrings{};
    std::setlocale(LC_ALL, "C.UTF-8");
    const std::string before = current_locale();
    // Near misses of real codes: case, length, the ISO codes the table does not use.
    for (const char* code : {"", "PT", "pt ", "p", "ja", "zh", "id", "xx"}) {
        apply_language(code, "debug");  // no alert either: this would need a display
        EXPECT_EQ(current_locale(), before) << code;
    }
    const InterfaceStrings& slots = interface_strings;
    for (const std::string* slot :
         {&slots.text_notice, &slots.text_searching, &slots.text_finished, &slots.label_yes,
          &slots.label_no, &slots.label_ok, &slots.label_cancel, &slots.label_close,
          &slots.label_save, &slots.label_all_files, &slots.label_custom_filter,
          &slots.label_show, &slots.label_favorites, &slots.label_add_favorites,
          &slots.label_manage_favorites, &slots.label_preview, &slots.label_filesystems,
          &slots.label_new_directory, &slots.text_chooser_title, &slots.label_folder})
        EXPECT_EQ(*slot, "");

    // The toolkit's chooser cannot live with an empty all-files entry: its own stays.
    const char* const toolkit_all_files = Fl_File_Chooser::all_files_label;
    bind_chooser_labels(slots.label_folder);
    EXPECT_EQ(Fl_File_Chooser::all_files_label, toolkit_all_files);
    std::setlocale(LC_ALL, "C");
}

}  // namespace
