import { useState } from 'react';
import { useTranslations } from 'use-intl';
import { FormDialog } from '../ui/form-dialog';
import { Input, Label } from '../ui/inputs';
import { useAuthActions } from './auth-actions';
import { passwordRecoveryStore } from './auth-store';
import { NewPasswordInput } from './new-password-input';

/** Sets a new password after a recovery link signed the user in. */
export function PasswordRecoveryDialog() {
  const t = useTranslations('Auth');
  const active = passwordRecoveryStore((state) => state.active);
  const finish = passwordRecoveryStore((state) => state.finish);
  const { state, handleUpdatePassword, resetError } = useAuthActions();
  const [password, setPassword] = useState('');
  const [confirmation, setConfirmation] = useState('');
  const [formError, setFormError] = useState<string | null>(null);

  const close = () => {
    setPassword('');
    setConfirmation('');
    setFormError(null);
    resetError();
    finish();
  };

  const submit = async () => {
    setFormError(null);
    if (!password) {
      setFormError(t('passwordRequired'));
      return;
    }
    if (password !== confirmation) {
      setFormError(t('passwordMismatch'));
      return;
    }
    const result = await handleUpdatePassword(password);
    if (result.success) close();
  };

  const error = formError ?? state.error;
  return (
    <FormDialog
      open={active}
      onOpenChange={(open) => !open && close()}
      title={t('newPasswordTitle')}
      subtitle={t('newPasswordSubtitle')}
      width={420}
      submitLabel={t('updatePassword')}
      busy={state.isLoading}
      busyLabel={t('updatingPassword')}
      onSubmit={() => void submit()}
    >
      <div className="flex flex-col gap-3">
        <div className="flex flex-col gap-1.5">
          <Label htmlFor="recovery-password">{t('newPasswordLabel')}</Label>
          <NewPasswordInput id="recovery-password" value={password} onChange={(event) => setPassword(event.target.value)} />
        </div>
        <div className="flex flex-col gap-1.5">
          <Label htmlFor="recovery-confirmation">{t('confirmPasswordLabel')}</Label>
          <Input
            id="recovery-confirmation"
            type="password"
            autoComplete="new-password"
            value={confirmation}
            onChange={(event) => setConfirmation(event.target.value)}
          />
        </div>
        {error && (
          <p role="alert" className="text-sm text-destructive">
            {error}
          </p>
        )}
      </div>
    </FormDialog>
  );
}
