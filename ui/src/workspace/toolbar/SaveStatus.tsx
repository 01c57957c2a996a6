// The local document's save status: where its recovery copy stands.
import { Check, CircleAlert, HardDrive, LoaderCircle } from 'lucide-react';
import type { AutosaveStatus } from '../../persistence/autosave';

export const AUTOSAVE_LABELS: Readonly<Record<AutosaveStatus, string>> = {
  saved: 'Saved locally',
  pending: 'Waiting to save…',
  saving: 'Saving locally…',
  error: 'Local save failed',
  idle: 'Local document',
};

export const LOCAL_SAVE_TITLE =
  'Recovery is stored in this browser. Use File → Save to export a .tavro file.';

const ICONS = {
  saved: Check,
  pending: LoaderCircle,
  saving: LoaderCircle,
  error: CircleAlert,
  idle: HardDrive,
} as const;

export function SaveStatus({ status }: { status: AutosaveStatus }) {
  const Icon = ICONS[status];
  const busy = status === 'pending' || status === 'saving';
  return (
    <span
      className="tavro-save-status"
      data-status={status}
      data-testid="save-status"
      title={LOCAL_SAVE_TITLE}
    >
      <Icon
        className={busy ? 'tavro-spinner' : undefined}
        data-spinner={busy || undefined}
        size={12}
        strokeWidth={2}
        aria-hidden="true"
      />
      <span>{AUTOSAVE_LABELS[status]}</span>
    </span>
  );
}
