/*
 * Looks up the fixed phrases serve shows respondents, by Word and language code, in one table
 * whose rows follow the Word enum and whose columns follow kLanguages. An unknown language code
 * falls back to the first column. RespondentLanguage reports that same fallback, so the language a
 * page names matches the words it shows.
 */
#include "collector/survey/respondent_words.h"

#include <iterator>

#include "collector/survey/page_settings.h"

namespace pollwick {
namespace {

// The column count comes from kLanguages itself. A language added there without a matching column
// here still compiles, and each row's missing entry is an empty string_view.
constexpr std::size_t kLanguageCount = std::size(kLanguages);

// A row a word, a column a language, in the order of kLanguages: English,
// German, French, Spanish. French sets a no-break space before ';'.
constexpr std::string_view kWords[kWordCount][kLanguageCount] = {
    // kThanks
    {"Thank you. Your answers have been saved.",
     "Vielen Dank. Ihre Antworten wurden gespeichert.",
     "Merci. Vos réponses ont été enregistrées.",
     "Gracias. Sus respuestas se han guardado."},
    // kClosed
    {"This survey is closed.", "Diese Umfrage ist geschlossen.",
     "Ce questionnaire est fermé.", "Esta encuesta está cerrada."},
    // kTakesNoMore
    {"It takes no more answers.", "Sie nimmt keine Antworten mehr an.",
     "Il n’accepte plus de réponses.", "Ya no admite respuestas."},
    // kAnswered
    {"You have already answered this survey.",
     "Sie haben diese Umfrage bereits beantwortet.",
     "Vous avez déjà répondu à ce questionnaire.",
     "Ya ha respondido a esta encuesta."},
    // kNothingAnswered
    {"You have not answered any question.",
     "Sie haben keine Frage beantwortet.",
     "Vous n’avez répondu à aucune question.",
     "No ha respondido a ninguna pregunta."},
    // kChangeAnswers
    {"Change your answers", "Antworten ändern", "Modifier vos réponses",
     "Cambiar sus respuestas"},
    // kChangeRefused
    {"Your answers were saved already; this survey does not take changes.",
     "Ihre Antworten wurden bereits gespeichert; diese Umfrage lässt keine "
     "Änderungen zu.",
     "Vos réponses ont déjà été enregistrées\u00A0; ce questionnaire "
     "n’accepte pas de modifications.",
     "Sus respuestas ya se habían guardado; esta encuesta no admite "
     "cambios."},
    // kChangeTooLate
    {"The time to change your answers has passed.",
     "Die Frist, Ihre Antworten zu ändern, ist abgelaufen.",
     "Le délai pour modifier vos réponses est dépassé.",
     "El plazo para cambiar sus respuestas ha terminado."},
    // kNotSaved
    {"Your answers could not be saved; please send them again.",
     "Ihre Antworten konnten nicht gespeichert werden; bitte senden Sie sie "
     "noch einmal.",
     "Vos réponses n’ont pas pu être enregistrées\u00A0; veuillez les "
     "envoyer à nouveau.",
     "No se han podido guardar sus respuestas; envíelas de nuevo, por "
     "favor."},
    // kRequired
    {"(required)", "(Pflichtfrage)", "(obligatoire)", "(obligatoria)"},
    // kProblem
    {"There is a problem", "Es gibt ein Problem", "Il y a un problème",
     "Hay un problema"},
    // kAnswerThis
    {"Answer this question.", "Bitte beantworten Sie diese Frage.",
     "Veuillez répondre à cette question.", "Responda a esta pregunta."},
    // kBackToSurvey
    {"Back to the survey", "Zurück zur Umfrage", "Retour au questionnaire",
     "Volver a la encuesta"},
    // kAnswerAgain
    {"Answer the survey again", "Umfrage noch einmal beantworten",
     "Répondre de nouveau au questionnaire",
     "Responder de nuevo a la encuesta"},
    // kKiosk
    {"The survey starts again for the next person in a few seconds.",
     "In wenigen Sekunden beginnt die Umfrage von vorn für die nächste "
     "Person.",
     "Dans quelques secondes, le questionnaire recommence pour la personne "
     "suivante.",
     "En unos segundos la encuesta empieza de nuevo para la siguiente "
     "persona."},
    // kStartNow
    {"Start now", "Jetzt beginnen", "Commencer maintenant", "Empezar ahora"},
    // kMayClose
    {"You can close this page.", "Sie können diese Seite schließen.",
     "Vous pouvez fermer cette page.", "Puede cerrar esta página."},
    // kSurvey
    {"Survey", "Umfrage", "Questionnaire", "Encuesta"},
};

// A linear scan with an exact, case-sensitive match, so codes such as "DE" or "en-US" get index 0,
// as any unknown code does.
std::size_t LanguageIndex(std::string_view language) {
  for (std::size_t i = 0; i < kLanguageCount; ++i) {
    if (kLanguages[i] == language) return i;
  }
  // Index 0 is the fallback that both lookups below share.
  return 0;
}

}  // namespace

// Going through LanguageIndex means the result is always an entry of kLanguages; for example, "xx"
// comes back as kLanguages[0].
std::string_view RespondentLanguage(std::string_view language) {
  return kLanguages[LanguageIndex(language)];
}

// Enumerators run from 0 to kWordCount - 1, so the cast always lands on a row. Each Word's row
// must stay at the position of its enumerator, or the wrong phrase is returned.
std::string_view RespondentWord(Word word, std::string_view language) {
  return kWords[static_cast<std::size_t>(word)][LanguageIndex(language)];
}

}  // namespace pollwick
