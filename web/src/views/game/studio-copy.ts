// The creation studio's texts: a key the current locale's catalogue has is
// its text; the studio's own keys carry a zh and an en text of their own, so
// that the studio reads well against a catalogue that does not know them
// yet; a key without either shows as itself. Refusals of the creation
// commands come as the service's codes, each shown as one text.
import { currentLocale, hasPlayerCopy, playerCopy, type CatalogueKey } from '../../i18n';
import { reasonOr } from '../../player-errors';

type Own = readonly [zh: string, en: string];

const OWN: Record<string, Own> = {
  'community.mine.new': ['新建角色', 'New Character'],
  'community.mine.empty': ['暂无自创角色', 'No created characters yet'],
  'community.mine.untitled': ['未命名角色', 'Untitled'],
  'community.stage.draft': ['草稿', 'Draft'],
  'community.stage.making': ['制作中', 'In Progress'],
  'community.stage.private': ['仅自己可见', 'Private'],
  'community.stage.listed': ['已发布', 'Published'],
  'community.stage.delisted': ['已下架', 'Taken Down'],
  'community.studio.tab.look': ['形象', 'Look'],
  'community.studio.tab.profile': ['资料', 'Profile'],
  'community.studio.tab.voice': ['声音', 'Voice'],
  'community.studio.tab.idle': ['待机', 'Idles'],
  'community.studio.tab.actions': ['互动动作', 'Actions'],
  'community.studio.createTitle': ['新建角色', 'New Character'],
  'community.studio.createLead': ['填写基础档案，随后上传参考照生成定妆照', 'Set basic details, then upload references to generate looks'],
  'community.studio.createAction': ['创建并进入工作台', 'Create & Open Studio'],
  'community.studio.style': ['画风', 'Style'],
  'community.studio.style.realistic': ['写实', 'Realistic'],
  'community.studio.style.anime': ['二次元', 'Anime'],
  'community.studio.framing': ['取景', 'Framing'],
  'community.studio.framing.half': ['半身', 'Half Body'],
  'community.studio.framing.three_quarter': ['三分之二身', 'Three-Quarter'],
  'community.studio.framing.full': ['全身', 'Full Body'],
  'community.studio.rating.0': ['无裸露', 'Standard'],
  'community.studio.rating.1': ['部分裸露', 'Suggestive'],
  'community.studio.rating.2': ['彻底裸露', 'Explicit'],
  'community.studio.stageEmpty': ['选定定妆照后显示立绘', 'Select a look to preview portrait'],
  'community.studio.check.look': ['形象定妆', 'Portrait Look'],
  'community.studio.check.profile': ['资料人设', 'Persona'],
  'community.studio.check.idle': ['待机表演', 'Idles'],
  'community.studio.check.voice': ['声音', 'Voice'],
  'community.studio.check.done': ['就绪', 'Ready'],
  'community.studio.check.pending': ['待完成', 'Pending'],
  'community.studio.check.optional': ['选填', 'Optional'],
  'community.studio.check.idleCount': ['{count} 段', '{count}'],
  'community.studio.finish': ['完成上架', 'Finish & Enable'],
  'community.studio.finishNeed': ['需完成形象定妆、人设整理与至少 1 段待机', 'Requires look, persona and at least 1 idle'],
  'community.studio.delete': ['删除角色', 'Delete'],
  'community.studio.deleteDraft': ['删除草稿', 'Delete Draft'],
  'community.studio.deleteConfirm': ['确认删除', 'Confirm Delete'],
  'community.studio.deleted': ['已删除', 'Deleted'],
  'community.studio.deleteHasHistory': ['已有对话记录，无法删除', 'Cannot delete once chatted'],
  'community.studio.deleteCurrent': ['她正在桌面上陪你，换一位陪伴后才能删除', 'She is your companion now: choose another before deleting her'],
  'community.studio.saved': ['已保存', 'Saved'],
  'community.studio.needLookFirst': ['请先在「形象」页选定一张定妆照', 'Select a portrait look first'],
  'community.studio.err.noRefs': ['请先上传至少 1 张参考照', 'Upload at least 1 reference photo'],
  'community.studio.err.refsFull': ['最多上传 6 张参考照', 'Up to 6 reference photos allowed'],
  'community.studio.err.badRef': ['仅支持 PNG/JPG 且短边不小于 300 像素', 'PNG/JPG only, min side 300px'],
  'community.studio.err.refTooLarge': ['单张参考照最大 8 MB', 'Max 8 MB per photo'],
  'community.studio.err.hasHistory': ['已有玩家聊过天，无法删除', 'Cannot delete character with chat history'],
  'community.studio.err.removalBusy': ['有进行中的生成任务，完成后再删', 'Generation in progress, try again later'],
  'community.studio.err.noVoice': ['添加台词需先设置角色声音', 'Set a character voice before adding spoken lines'],
  // Look and profile tabs.
  'community.studio.refsTitle': ['参考照', 'Reference Photos'],
  'community.studio.refsHint': ['上传 1–6 张正脸清晰图（PNG/JPG，短边 ≥ 300px，最大 8 MB）', 'Upload 1–6 clear front-facing images (PNG/JPG, min 300px, max 8 MB)'],
  'community.studio.refsAdd': ['添加参考照', 'Add Photos'],
  'community.studio.refsCount': ['{count} / {max} 张', '{count} / {max}'],
  'community.studio.lookTitle': ['生成定妆照', 'Generate Portrait Look'],
  'community.studio.lookHint': ['描述服装、发型、身材、表情与姿态，出图后自动抠像设为中枢帧', 'Describe outfit, hair, build, expression and pose; auto-matted as main portrait'],
  'community.studio.lookGenerate': ['生成定妆照', 'Generate Look'],
  'community.studio.lookCandidates': ['定妆照候选', 'Generated Looks'],
  'community.studio.lookEmpty': ['暂无定妆照，上传参考照并填写装造后生成', 'No looks yet. Upload references and describe the look to generate'],
  'community.studio.lookUse': ['选定此造型', 'Use This Look'],
  'community.studio.lookReplace': ['更换为此造型', 'Switch Look'],
  'community.studio.lookReplaceConfirm': ['确认更换（将重置已有待机与动作）', 'Confirm switch (resets idles & actions)'],
  'community.studio.lookChosen': ['当前造型', 'Active Look'],
  'community.studio.lookOversize': ['人物偏大', 'Oversize'],
  'community.studio.lookGenerating': ['定妆照生成与抠像中…', 'Generating & matting…'],
  'community.studio.lookWaitRunning': ['生成进行中，完成后可继续生成', 'Generation in progress'],
  'community.studio.lookNeedRefs': ['请先上传至少 1 张参考照', 'Upload at least 1 reference photo first'],
  'community.studio.lookNeedDesc': ['请填写外貌与装造描述', 'Enter appearance and outfit description'],
  'community.studio.lookFailed': ['生成失败，可以再生成一次', 'This look failed; generate another'],
  'community.studio.saveDraft': ['保存基础资料', 'Save Draft'],
  'community.studio.profileBrief': ['AI 整理人设', 'AI Organize Persona'],
  'community.studio.profileBriefHint': ['写下几句性格与经历，AI 会整理成完整人设与英文基础装造', 'Write a few lines of character and story; the AI writes the full persona and the English base outfit'],
  'community.studio.profileAdvanced': ['高级（英文基础装造）', 'Advanced (English Outfit)'],
  // Voice, idle and action tabs.
  'community.studio.idleMode.random': ['随机待机', 'Random'],
  'community.studio.idleMode.posed': ['姿势待机', 'Posed'],
  'community.studio.idleMode.inplace': ['普通待机', 'In-Place'],
  'community.studio.idleAdd': ['添加待机', 'Add Idle'],
  'community.studio.idleEmpty': ['暂无待机，至少添加 1 段即可上架', 'No idles yet; add at least 1 to enable'],
  'community.studio.idlePending.posture': ['姿态图生成中…', 'Generating posture…'],
  'community.studio.idlePending.frame': ['姿势帧处理中…', 'Preparing frame…'],
  'community.studio.idlePending.idle': ['待机生成中…', 'Generating idle…'],
  'community.studio.actionLine': ['台词（选填）', 'Spoken Line (Optional)'],
  'community.studio.actionLineHint': ['由角色声音说出，最多 200 字', 'Spoken in character voice, up to 200 chars'],
  'community.studio.actionLineNeedVoice': ['请先在「声音」页选择或克隆声音后填写台词', 'Select or clone a voice first to add spoken lines'],
  'community.studio.actionAdvanced': ['高级参数（模型与参考素材）', 'Advanced (Model & References)'],
  'community.studio.actionNotReady': ['请先完成形象定妆并生成至少 1 段待机', 'Complete portrait look and at least 1 idle first'],
};

const PLACEHOLDER = /\{([A-Za-z][A-Za-z0-9]*)\}/g;

export function studioCopy(key: string, params: Record<string, unknown> = {}): string {
  if (hasPlayerCopy(key)) return playerCopy(key as CatalogueKey, params as never);
  const own = OWN[key];
  if (!own) return key;
  const text = currentLocale() === 'zh' ? own[0] : own[1];
  return text.replace(PLACEHOLDER, (_whole, name: string) =>
    Object.prototype.hasOwnProperty.call(params, name) ? String(params[name]) : '',
  );
}

const ERROR_KEYS: Record<string, string> = {
  creation_busy: 'community.err.busy',
  creator_suspended: 'community.err.suspended',
  creation_drafts_full: 'community.err.draftsFull',
  creation_characters_full: 'community.err.charactersFull',
  operator_capacity_exhausted: 'community.err.capacity',
  creation_step_not_ready: 'community.err.notReady',
  creation_idle_last: 'community.err.idleLast',
  creation_idles_full: 'community.err.idlesFull',
  creation_nothing_to_judge: 'community.err.nothingToJudge',
  creation_unknown_voice: 'community.err.voice',
  creation_voice_clone_failed: 'community.err.voiceClone',
  voice_upload_too_large: 'community.err.voiceTooLarge',
  request_too_large: 'community.err.voiceTooLarge',
  creation_not_published: 'community.err.notPublished',
  community_delisted: 'community.err.delisted',
  character_changed: 'community.err.changed',
  character_name_required: 'community.err.incomplete',
  character_base_outfit_required: 'community.err.incomplete',
  character_idle_required: 'community.err.incomplete',
  creation_organize_failed: 'community.err.authoring',
  creation_authoring_failed: 'community.err.authoring',
  invalid_request: 'community.err.invalid',
  unknown_character: 'community.err.gone',
  creation_no_references: 'community.studio.err.noRefs',
  creation_references_full: 'community.studio.err.refsFull',
  invalid_reference_image: 'community.studio.err.badRef',
  reference_too_large: 'community.studio.err.refTooLarge',
  character_has_history: 'community.studio.err.hasHistory',
  character_removal_busy: 'community.studio.err.removalBusy',
  character_draft_in_progress: 'community.studio.err.removalBusy',
  action_character_no_voice: 'community.studio.err.noVoice',
  action_limit_reached: 'community.action.err.limit',
  action_model_unknown: 'community.action.err.modelGone',
  action_upload_too_long: 'community.action.err.tooLong',
  action_upload_too_large: 'community.action.err.tooLarge',
  action_upload_resolution_too_high: 'community.action.err.resolution',
  action_character_not_ready: 'community.action.err.notReady',
  invalid_action_upload: 'community.action.err.format',
  action_upload_not_found: 'community.action.err.uploadGone',
  unknown_action: 'community.action.err.gone',
};

// The text shown for a refused creation command: a service code's own
// text, the core's reason the player can act on, or the general text.
export function creationErrorText(error: string): string {
  const key = Object.prototype.hasOwnProperty.call(ERROR_KEYS, error) ? ERROR_KEYS[error] : undefined;
  return key ? studioCopy(key) : reasonOr(error, playerCopy('game.operationFailed'));
}

// The service refused the request (its answer is a code): a retry is a new
// request. Anything else (a transport failure) leaves the outcome open.
export function isServiceCode(error: string): boolean {
  return /^[a-z][a-z0-9_]*$/.test(error);
}
