// SPDX-License-Identifier: MIT
// The language table: one row per built-in language.
#include "language_table.h"

namespace {

// The same in every language: the filter menu's all-files entry, its custom-filter entry
// and its caption.
const char* const all_files_entry = "*";
// These shared entries fill the tenth to twelfth slots of each row.
const char* const custom_filter_entry = " ";
const char* const filter_caption = " ";

// Rows are filled by position, and all the texts have the same type, so two swapped texts would
// still compile and appear under the wrong labels. The third text must keep its "@C1@b" start,
// which write_report_end compares and cuts off. A split after a hex escape matters when the next
// letter is a hex digit: "\xE9" "e" joined would be read as one longer escape, while "\xEAineres"
// can stay whole because i is not a hex digit.
const LanguageEntry language_table[] = {
    {"de", "german", "de_DE.UTF-8",
     {"Dateien, die wohl verschl\xFC" "sselte Container sind:\n\n",
      "Suche, bitte warten...", "@C1@bFertig", "Ja", "Nein", "OK", "Abbrechen",
      "schlie\xDF" "en", "Speichern",
      all_files_entry, custom_filter_entry, filter_caption,
      "Favoriten", "hinzuf\xFC" "gen", "Verwalten", "Vorschau", "Computer", "Neuer Ordner",
      "Ordner", "Ordner"}},
    {"en", "american", "en_US.UTF-8",
     {"Files that are probably encrypted containers:\n\n",
      "Searching please wait...", "@C1@bFinished", "Yes", "No", "OK", "Cancel", "Close",
      "Save",
      all_files_entry, custom_filter_entry, filter_caption,
      "Favorites", "Add", "Manage", "Preview", "My Computer", "Create New Folder",
      "Select Folder To Search", "Folder"}},
    {"fr", "french", "fr_FR.UTF-8",
     {"Fichiers qui semblent \xEA" "tre des conteneurs chiffr\xE9" "s :\n\n",
      "Recherche en cours, patientez svp...", "@C1@bRecherche Termin\xE9" "e", "Oui", "Non",
      "OK", "Annuler", "Fermer", "Enregistrer",
      all_files_entry, custom_filter_entry, filter_caption,
      "Favoris", "Ajouter", "G\xE9" "rer", "Aper\xE7" "u", "Poste de Travail",
      "Nouveau Dossier", "Dossier", "Dossier"}},
    {"es", "spanish", "es_ES.UTF-8",
     {"Archivos que probablemente son contenedores cifrados:\n\n",
      "Buscando, por favor espere...", "@C1@bTerminado", "S\xED", "No", "Ok", "Cancelar",
      "Cerrar", "Guardar",
      all_files_entry, custom_filter_entry, filter_caption,
      "Favoritos", "Agregar", "Administrar", "Previsualizar", "Mi Computadora",
      "Nueva Carpeta", "Carpeta", "Carpeta"}},
    {"it", "italian", "it_IT.UTF-8",
     {"File che sono probabilmente contenitori cifrati:\n\n",
      "Ricerca in corso, attendere...", "@C1@bTerminato", "S\xEC", "No", "OK", "Annulla",
      "Chiudi", "Salva",
      all_files_entry, custom_filter_entry, filter_caption,
      "Preferiti", "Aggiungi", "Gestisci", "Anteprima", "Risorse del Computer",
      "Nuova Cartella", "Cartella", "Cartella"}},
    {"in", "indonesian", "id_ID.UTF-8",
     {"Berkas yang kemungkinan besar wadah terenkripsi:\n\n",
      "Sedang mencari, mohon tunggu", "@C1@bSelesai", "Ya", "Tidak", "OK", "Batal", "Tutup",
      "Simpan",
      all_files_entry, custom_filter_entry, filter_caption,
      "Favorites", "Tambah", "Kontrol", "Lihat", "Komputer saya", "Folder baru", "Folder",
      "Folder"}},
    {"pt", "portuguese", "pt_BR.UTF-8",
     {"Arquivos que parecem cont\xEAineres criptografados:\n\n",
      "Pesquisando por favor aguarde...", "@C1@bTerminado", "Sim", "N\xE3" "o", "OK",
      "Cancelar", "Fechar", "Salvar",
      all_files_entry, custom_filter_entry, filter_caption,
      "Favoritos", "Adicionar", "Gerir", "Visualizar", "Meu Computador", "Nova Pasta", "Pasta",
      "Pasta"}},
    {"jp", "japanese", "ja_JP.UTF-8",
     {"暗号化されたコンテナと思われるファイルの一覧:\n\n",
      "捜待ちなさい...", "@C1@b終了する", "はい", "いいえ", "OK", "キャンセル", "終結",
      "を除けば",
      all_files_entry, custom_filter_entry, filter_caption,
      "本命", " ", "経営する", "予告編", "マイコンピュータ", "ニューフォルダ", "", ""}},
    {"cn", "chinese", "zh_CN.UTF-8",
     {"可能是加密容器的文件列表:\n\n",
      "正在搜索, 请等待...", "@C1@b已完成", "是", "否", "确定", "取消", "关闭", "保存",
      all_files_entry, custom_filter_entry, filter_caption,
      "收藏", "添加", "管理", "预览", "我的电脑", "新文件夹", "", ""}},
};

}  // namespace

// Compares the text of the codes, not their pointers, and goes through the rows in order; the
// codes are all different, so at most one row matches. The codes are the table's own: Japanese is
// "jp" and Chinese "cn", so "ja", "zh" or "EN" find nothing.
const LanguageEntry* find_language(const std::string& code)
{
    // The loop variable has to be a reference. The address returned is then that of the row in the
    // table, which lasts as long as the process and is not the caller's to free; with a copy it
    // would point at a variable that is gone after the return.
    for (const LanguageEntry& entry : language_table)
        if (code == entry.code)
            return &entry;
    // No language stands in for an unknown code, so a caller has to test for null before it reads
    // the texts.
    return nullptr;
}
